// The engine's own style sheet: what every document starts from before its sheets (looks of
// headings, lists, tables, links, menus, tree nodes and tabs). The document's body has no
// margin: a document fills an application window, not a page.
#include "css.h"

namespace htmlengine {

namespace {

// Order and specificity both matter here. "menu li" has two type selectors and so overrides the
// list-item display of plain "li". Entries of a collapsed "options" group are hidden by a child
// rule; the ":expanded" rule shows them again because its state makes it more specific. The
// caption's margin of -18px cancels the group's padding of 18px, so its box starts at the group's
// left edge while its text lines up with the entries' boxes.
const wchar_t sheet_text[] = LR"(
p { margin: 1em 0 }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold }
h4 { margin: 1.33em 0; font-weight: bold }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold }
b, strong { font-weight: bold }
i, em, cite, var { font-style: italic }
u, ins { text-decoration: underline }
s, strike, del { text-decoration: line-through }
code, pre, tt, kbd, samp { font-family: monospace }
pre { white-space: pre; margin: 1em 0 }
small { font-size: smaller }
big { font-size: larger }
center { text-align: center }
blockquote { margin: 1em 40px }
ul, ol { margin: 1em 0; padding-left: 40px }
ol { list-style-type: decimal }
ul ul, ol ul { list-style-type: circle; margin: 0 }
li { display: list-item }
hr { border: 1px inset #a0a0a0; margin: 0.5em 0 }
table { border-spacing: 2px }
td, th { padding: 1px; vertical-align: middle }
th { font-weight: bold; text-align: center }
thead, tbody, tfoot { display: table-row-group }
a[href] { color: #0645ad; text-decoration: underline }
button { text-align: center; white-space: nowrap }
:disabled { color: #8d8d8d }
menu { background-color: white; border: 1px solid #a0a0a0; padding: 2px 0; margin: 0 }
menu li { display: block; padding: 2px 16px; white-space: nowrap }
menu li:hover { background-color: #cce4f7 }
option { white-space: nowrap; padding: 1px 4px }
option:checked, option:current { background-color: #cce4f7 }
options { display: block; padding-left: 18px }
options > caption { display: block; margin-left: -18px; padding-left: 18px }
options > option, options > options { display: none }
options:expanded > option, options:expanded > options { display: block }
[multiple=checks] option, [multiple=checks] options > caption { padding-left: 36px }
[panel] { display: inline-block; padding: 3px 10px; border: 1px solid #a0a0a0; border-bottom: none; margin-right: 2px; background-color: #ececec }
[panel]:current { background-color: white; font-weight: bold }
)";

} // namespace

// Returns the same object at every call, parsed on the first one. view::rebuild_rules keeps
// pointers to the rules inside it, so the sheet has to stay unchanged and in place for the life of
// the process; a copy made per call would leave those pointers dangling.
const style_sheet& user_agent_sheet()
{
    static const style_sheet sheet = parse_style_sheet(sheet_text);
    return sheet;
}

} // namespace htmlengine
