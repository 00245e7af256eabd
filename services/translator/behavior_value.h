#pragma once
// The "value" behaviour: every element whose style names it and that carries a "key"
// attribute shows the text of that key as its HTML. The behaviour remembers which
// elements show which key, so a changed text re-renders exactly the elements concerned.
// GUI thread only (the thread of the window whose elements it serves).
#include <map>
#include <string>
#include <vector>

#include "htmlayout/behavior.h"
#include "htmlayout/element.h"

class behavior_value : public htmlayout::behavior {
public:
    behavior_value();

    // The text of a key as UTF-8 HTML; empty when there is none.
    virtual std::string get_value(const std::wstring& key) = 0;

    // Registers the element under its key and renders it; an element whose parent has
    // role="overflow-tooltip" keeps its page content and is never registered. Errors
    // leave the element as it is.
    void attached(const htmlayout::element& he) override;
    void detached(const htmlayout::element& he) override;

    // Moves the element to a new key (its "key" attribute follows) and renders it.
    // Errors reach the caller.
    void replace_key(htmlayout::element he, const std::wstring& new_key);
    // Renders every element of the key; an empty key renders every key.
    void refresh(const std::wstring& key);

protected:
    // get_value once, then the text as each element's HTML (an empty text empties it).
    void render(const std::wstring& key);

private:
    void add(const std::wstring& key, const htmlayout::element& he);
    // From the key's set, else from wherever it stands; emptied sets are dropped.
    void remove(const std::wstring& key, const htmlayout::element& he);

    // Each element is held with a reference of its own until it is detached.
    std::map<std::wstring, std::vector<htmlayout::element>> keys_;
};
