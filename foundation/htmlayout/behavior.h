#pragma once
// A named behaviour of our HTML engine kit: an event handler registered in the process-wide
// behaviour list under its name for as long as it exists. When the engine reports that an
// element's style names a behaviour (QLN_ATTACH_BEHAVIOR), behavior::attach finds the
// behaviour of that name in the list and attaches it to the element. One object serves
// every element whose style names it.
#include <string>

#include "htmlayout/event_handler.h"

namespace htmlayout {

class behavior : public event_handler {
public:
    behavior(const char* name, unsigned subscription);
    ~behavior() override;

    const std::string& name() const { return name_; }

    // The behaviour registered last under the name, or null.
    static behavior* find(const char* name);
    // Answers the engine's attach-behaviour notification from the list; false when no
    // behaviour of that name is registered (the engine then keeps its own, if any).
    static bool attach(QLH_ATTACH_BEHAVIOR_NOTIFICATION* notification);

private:
    std::string name_;
};

} // namespace htmlayout
