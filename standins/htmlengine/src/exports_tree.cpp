// Exports that change the tree: content set as text or HTML, insertion, detaching, deletion,
// swapping, and the navigation between parents, children and siblings.
// No exception leaves an export: a failure is reported as QLH_FAILED.
#include <windows.h>

#include <vector>

#include "export_support.h"
#include "html_parser.h"
#include "view.h"

using namespace htmlengine;
using namespace htmlengine::exports;

namespace {

// Removes every child; elements leaving a document lose their handlers.
void clear_children(node* n)
{
    // The view is looked up once for all children; without one, the handlers are detached
    // directly.
    view* v = n->document_view();
    // The loop works on a copy because remove_from_parent changes n->children, which would
    // invalidate an iterator over it. The copied references also keep each child alive until the
    // loop is done.
    std::vector<ref<node>> old(n->children.begin(), n->children.end());
    for (auto& c : old) {
        // Text nodes skip this step and are only unlinked. For elements it comes before the
        // unlinking, so the view sees them while they still have their place in the tree.
        if (c->is_element()) {
            if (v)
                v->removing(c.get(), true);
            else
                view::detach_all_handlers(c.get());
        }
        c->remove_from_parent();
    }
}

// Position in the children vector before the index-th element child (the end when past).
size_t position_of_element(const node* parent, UINT index)
{
    // Text nodes are stepped over without being counted, because seen++ runs only for elements.
    // With children text, A, text, B an index of 1 gives position 3, that of B; an index of 2
    // gives 4, the end.
    UINT seen = 0;
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i]->is_element() && seen++ == index) return i;
    return parent->children.size();
}

// Finds the element step places away among the element children of the same parent, so text nodes
// between them are ignored. The result is null for an element without a parent and beyond either
// end.
node* element_sibling(node* n, int step)
{
    if (!n->parent) return nullptr;
    std::vector<node*> siblings = n->parent->element_children();
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i] == n) {
            // The sum is signed so that a step back from the first element gives -1 and fails the
            // range test; an unsigned value would wrap to a huge index.
            long j = static_cast<long>(i) + step;
            return j >= 0 && j < static_cast<long>(siblings.size()) ? siblings[static_cast<size_t>(j)]
                                                                    : nullptr;
        }
    return nullptr;
}

} // namespace

extern "C" {

// Replaces the content with plain text that is not parsed as HTML. For an edit control the text
// becomes the control's value and its children are left alone.
QLH_RESULT QLHCALL QlhSetElementText(QLH_ELEMENT element, const wchar_t* text, UINT length)
{
    return run(
        "QlhSetElementText",
        [&] {
            // The text comes with a length and need not end in a null, so it is copied before
            // c_str() is taken. The temporary lives until the whole expression is done, which
            // covers the call to quote.
            return L"element=" + trace::describe(valid(element)) + L" text=" +
                   trace::quote(text ? std::wstring(text, length).c_str() : nullptr);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // Holds the node while its content is replaced and the change is reported, even if the
            // caller's reference goes away meanwhile.
            ref<node> keep(n);
            // A null text counts as empty whatever length says, and so clears the element.
            std::wstring t = text ? std::wstring(text, length) : std::wstring();
            if (n->kind_of_control() == control::edit) {
                view::set_control_value(n, t);
                changed(n);
            } else {
                clear_children(n);
                // An empty text adds no node, which leaves the element with no children at all.
                if (!t.empty()) n->append_child(node::make_text(t));
                children_changed(n);
            }
            return QLH_OK;
        });
}

// Parses UTF-8 HTML into a list of nodes and puts them inside the element, before or after its
// present children, or in its place, as where says.
QLH_RESULT QLHCALL QlhSetElementHtml(QLH_ELEMENT element, const BYTE* html, UINT size, UINT where)
{
    return run(
        "QlhSetElementHtml",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" where=" + std::to_wstring(where) +
                   L" html=" +
                   trace::quote(html ? utf8_to_wide(reinterpret_cast<const char*>(html), size).c_str()
                                     : nullptr);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // Null html is accepted with size 0 and yields an empty fragment; with QLH_SET_INNER
            // that empties the element.
            if (!html && size) return QLH_INVALID_PARAMETER;
            ref<node> keep(n);
            // Parsing comes before any change to the tree, so an exception from the parser leaves
            // the old content in place.
            std::vector<ref<node>> fragment = parse_fragment(
                html ? utf8_to_wide(reinterpret_cast<const char*>(html), size) : std::wstring());
            switch (where) {
            case QLH_SET_INNER:
                clear_children(n);
                for (auto& f : fragment) n->append_child(f);
                children_changed(n);
                return QLH_OK;
            case QLH_INSERT_FIRST:
                // The growing index keeps the fragment in order: x and y put before a go to
                // positions 0 and 1 and give x, y, a. Inserting each at 0 would give y, x, a.
                for (size_t i = 0; i < fragment.size(); ++i) n->insert_child(i, fragment[i]);
                children_changed(n);
                return QLH_OK;
            case QLH_APPEND_LAST:
                for (auto& f : fragment) n->append_child(f);
                children_changed(n);
                return QLH_OK;
            case QLH_SET_OUTER: {
                node* parent = n->parent;
                // An element without a parent has no place that the fragment could take.
                if (!parent) return QLH_INVALID_PARAMETER;
                ref<node> keep_parent(parent);
                // This index counts text nodes as well, as insert_child expects, unlike the
                // element index that callers pass to QlhInsertElement.
                size_t at = n->index_in_parent();
                // The new nodes go in front of n and push it back: with n at 2, two nodes take 2
                // and 3 and n moves to 4. It is removed only afterwards, so its position stays
                // usable during the loop.
                for (size_t i = 0; i < fragment.size(); ++i) parent->insert_child(at + i, fragment[i]);
                if (view* v = n->document_view())
                    v->removing(n, true);
                else
                    view::detach_all_handlers(n);
                n->remove_from_parent();
                // The parent is reported because n has left the tree by now.
                changed(parent);
                return QLH_OK;
            }
            default:
                return QLH_INVALID_PARAMETER;
            }
        });
}

// Moves an element to a place before the index-th element child of the parent, or to the end if
// the index is too large. The element may come from the same parent, from elsewhere or from
// outside the tree.
QLH_RESULT QLHCALL QlhInsertElement(QLH_ELEMENT element, QLH_ELEMENT parent_element, UINT index)
{
    return run(
        "QlhInsertElement",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" parent=" +
                   trace::describe(valid(parent_element)) + L" index=" + std::to_wstring(index);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            node* parent = valid(parent_element);
            if (!n || !parent) return QLH_INVALID_HANDLE;
            // Inserting an element into itself or into its own descendant would make a cycle. A
            // node with an owner but no parent is a document's root and may not be moved.
            if (n == parent || n->is_ancestor_of(parent) || (!n->parent && n->owner))
                return QLH_INVALID_PARAMETER;
            ref<node> keep(n), keep_parent(parent);
            // The old view is told while n still has its old place. The flag is false, as in
            // QlhDetachElement, because the element lives on.
            if (view* old = n->document_view()) old->removing(n, false);
            size_t at = position_of_element(parent, index);
            // The position was counted with n still in the list, and taking n out shifts later
            // siblings down by one. Moving A to index 2 in A, B, C gives 2, corrected to 1, and
            // the result is B, A, C: still before the element that stood at index 2.
            if (n->parent == parent && n->index_in_parent() < at) --at;
            parent->insert_child(at, n);
            // The view is looked up again, since the new parent may belong to another document
            // than the old one or to none.
            if (view* v = n->document_view()) {
                v->restyle(n);
                v->invalidate_layout();
            }
            return QLH_OK;
        });
}

// Takes the element out of the tree but passes false to removing, where QlhDeleteElement passes
// true. An element that is already outside is a success without any work.
QLH_RESULT QLHCALL QlhDetachElement(QLH_ELEMENT element)
{
    return run(
        "QlhDetachElement", [&] { return L"element=" + trace::describe(valid(element)); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            ref<node> keep(n);
            if (!n->parent) return QLH_OK;
            if (view* v = n->document_view()) v->removing(n, false);
            n->remove_from_parent();
            return QLH_OK;
        });
}

// Takes the element's handlers and its place in the tree. The node object itself lasts as long as
// references to it are held.
QLH_RESULT QLHCALL QlhDeleteElement(QLH_ELEMENT element)
{
    return run(
        "QlhDeleteElement", [&] { return L"element=" + trace::describe(valid(element)); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            if (!n->parent && n->owner) return QLH_INVALID_PARAMETER; // a document's root
            ref<node> keep(n);
            if (view* v = n->document_view())
                v->removing(n, true);
            else
                view::detach_all_handlers(n);
            // This is also reached by an element that has no parent, so remove_from_parent must
            // accept that case.
            n->remove_from_parent();
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhSwapElements(QLH_ELEMENT a_handle, QLH_ELEMENT b_handle)
{
    return run(
        "QlhSwapElements",
        [&] { return L"a=" + trace::describe(valid(a_handle)) + L" b=" + trace::describe(valid(b_handle)); },
        [&]() -> QLH_RESULT {
            node* a = valid(a_handle);
            node* b = valid(b_handle);
            if (!a || !b) return QLH_INVALID_HANDLE;
            if (a == b) return QLH_OK;
            // If one element contained the other, the swap would put a node inside itself.
            // Document roots are refused because they have no slot in a parent to trade.
            if (a->is_ancestor_of(b) || b->is_ancestor_of(a) || (!a->parent && a->owner) ||
                (!b->parent && b->owner))
                return QLH_INVALID_PARAMETER;
            ref<node> keep_a(a), keep_b(b);
            // With both outside the tree there are no places to exchange, so the call succeeds and
            // changes nothing.
            if (!a->parent && !b->parent) return QLH_OK;
            if (!a->parent || !b->parent) {
                // An element outside the tree takes the other's place; that one leaves the tree.
                node* outside = a->parent ? b : a;
                node* inside = a->parent ? a : b;
                // Parent and position are read before the unlinking, which wipes them out.
                node* parent = inside->parent;
                size_t at = inside->index_in_parent();
                if (view* v = inside->document_view()) v->removing(inside, false);
                inside->remove_from_parent();
                parent->insert_child(at, outside);
                if (view* v = outside->document_view()) v->restyle(outside);
                return QLH_OK;
            }
            node* pa = a->parent;
            node* pb = b->parent;
            size_t ia = a->index_in_parent(), ib = b->index_in_parent();
            // The two slots are exchanged directly, so no other child moves and both indexes stay
            // right even under one parent. Removing and inserting one after the other would shift
            // the second index.
            std::swap(pa->children[ia], pb->children[ib]);
            // The direct exchange goes past insert_child, so the parent links have to be set by
            // hand to match the slots.
            a->parent = pb;
            b->parent = pa;
            // Restyling waits until both links are set, so that styles are worked out under the
            // new parents.
            if (view* v = a->document_view()) v->restyle(a);
            if (view* v = b->document_view()) v->restyle(b);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhGetParentElement(QLH_ELEMENT element, QLH_ELEMENT* parent)
{
    return run("QlhGetParentElement", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (parent) *parent = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        return give(n->parent, parent);
    });
}

// Counts element children only; text nodes are left out, in line with the indexes of
// QlhGetNthChild.
QLH_RESULT QLHCALL QlhGetChildrenCount(QLH_ELEMENT element, UINT* count)
{
    return run("QlhGetChildrenCount", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!count) return QLH_INVALID_PARAMETER;
        *count = static_cast<UINT>(n->element_children().size());
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetNthChild(QLH_ELEMENT element, UINT i, QLH_ELEMENT* child)
{
    return run("QlhGetNthChild", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (child) *child = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        std::vector<node*> children = n->element_children();
        // An index past the end is QLH_NOT_FOUND, but a missing out pointer takes precedence and
        // gives QLH_INVALID_PARAMETER.
        if (i >= children.size()) return child ? QLH_NOT_FOUND : QLH_INVALID_PARAMETER;
        return give(children[i], child);
    });
}

// The index counts elements only and fits QlhGetNthChild. An element without a parent reports 0,
// the same as a first child.
QLH_RESULT QLHCALL QlhGetElementIndex(QLH_ELEMENT element, UINT* index)
{
    return run("QlhGetElementIndex", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!index) return QLH_INVALID_PARAMETER;
        *index = 0;
        if (n->parent) {
            std::vector<node*> siblings = n->parent->element_children();
            for (size_t i = 0; i < siblings.size(); ++i)
                if (siblings[i] == n) *index = static_cast<UINT>(i);
        }
        return QLH_OK;
    });
}

// The last element sibling has no next one; the out handle, cleared at the start, is null on a bad
// handle too.
QLH_RESULT QLHCALL QlhGetNextSibling(QLH_ELEMENT element, QLH_ELEMENT* sibling)
{
    return run("QlhGetNextSibling", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (sibling) *sibling = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        return give(element_sibling(n, 1), sibling);
    });
}

QLH_RESULT QLHCALL QlhGetPreviousSibling(QLH_ELEMENT element, QLH_ELEMENT* sibling)
{
    return run("QlhGetPreviousSibling", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (sibling) *sibling = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        return give(element_sibling(n, -1), sibling);
    });
}

} // extern "C"
