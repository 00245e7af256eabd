// The stand-in's trace (QLHTML_TRACE_FILE) and failures on demand (QLHTML_FAIL).
#include <windows.h>

#include <cstdio>

#include "tests/support/child_process.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using test_host::host;

namespace {

class trace : public test_host::counted_references {
protected:
    // Both variables belong to the whole process, so a value left set would make the next test's
    // engine calls trace or fail too.
    void TearDown() override
    {
        SetEnvironmentVariableW(L"QLHTML_TRACE_FILE", nullptr);
        SetEnvironmentVariableW(L"QLHTML_FAIL", nullptr);
        counted_references::TearDown();
    }

    static std::vector<std::string> lines_of(const std::wstring& path)
    {
        std::vector<std::string> out;
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f) return out;
        // A trace line longer than 2047 characters would come back as several entries, and
        // has_line would then look for start and end in separate pieces.
        char buffer[2048];
        while (fgets(buffer, sizeof buffer, f)) {
            std::string line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            out.push_back(line);
        }
        fclose(f);
        return out;
    }

    // True if one single line has both the start and the end, which skips the window handle's
    // changing digits between them. An empty end matches any line, so a call may pass the whole
    // expected text as the start.
    static bool has_line(const std::vector<std::string>& lines, const std::string& start,
                         const std::string& end)
    {
        for (const auto& l : lines)
            if (l.compare(0, start.size(), start) == 0 && l.size() >= end.size() &&
                l.compare(l.size() - end.size(), end.size(), end) == 0)
                return true;
        return false;
    }

    test_support::temp_folder folder;
};

// Each stylesheet link takes a different way through the host: a.css is answered, b.css is
// discarded, and the res: address is left to the engine. The button's behavior name is one that
// nobody supplies.
const char page[] = R"(<html><head>
<link rel="stylesheet" href="a.css"><link rel="stylesheet" href="b.css"><link rel="stylesheet" href="res:resstyle">
<style>#btn { behavior: unknown-one }</style></head>
<body><button id="btn">Go</button></body></html>)";

} // namespace

TEST_F(trace, one_line_per_call_with_its_arguments)
{
    std::wstring file = folder.file(L"trace.txt");
    SetEnvironmentVariableW(L"QLHTML_TRACE_FILE", file.c_str());
    {
        // The inner block ends the host's life before the trace file is read.
        host h;
        // The answer is 16 characters long, the "bytes 16" expected in the trace below.
        h.answers[L"a.css"] = "p { color: red }";
        h.discarded.insert(L"b.css");
        ASSERT_TRUE(h.load(page));
        EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#btn"));
        h.find("#btn").set_attribute("title", L"t");
    }
    std::vector<std::string> lines = lines_of(file);
    EXPECT_TRUE(has_line(lines, "QlhSetCallback hwnd=0x", " -> 0"));
    EXPECT_TRUE(has_line(lines, "notify LOAD_DATA hwnd=0x", "uri=\"a.css\" type=2 -> bytes 16"));
    EXPECT_TRUE(has_line(lines, "notify LOAD_DATA hwnd=0x", "uri=\"b.css\" type=2 -> discard"));
    EXPECT_TRUE(
        has_line(lines, "notify LOAD_DATA hwnd=0x", "uri=\"res:resstyle\" type=2 -> engine found nothing"))
        << "this program has no such resource";
    EXPECT_TRUE(
        has_line(lines, "notify ATTACH_BEHAVIOR hwnd=0x", "element=<button#btn> name=unknown-one -> none"));
    EXPECT_TRUE(has_line(lines, "notify DOCUMENT_COMPLETE hwnd=0x", ""));
    EXPECT_TRUE(has_line(lines, "QlhLoadHtml hwnd=0x",
                         std::string(" size=") + std::to_string(sizeof page - 1) + " base=null -> 0"));
    EXPECT_TRUE(has_line(lines, "test click #btn -> 1", ""));
    EXPECT_TRUE(has_line(lines, "QlhSetAttribute element=<button#btn> name=title value=\"t\" -> 0", ""));
}

TEST_F(trace, listed_functions_fail_on_demand)
{
    host h;
    SetEnvironmentVariableW(L"QLHTML_FAIL", L"QlhGetMinWidth, QlhLoadHtml");
    EXPECT_FALSE(h.load(page));
    EXPECT_FALSE(h.root());
    // Loading works again while QlhGetMinWidth still fails, so the 0 below comes from the forced
    // failure and not from a missing document.
    SetEnvironmentVariableW(L"QLHTML_FAIL", L"QlhGetMinWidth");
    ASSERT_TRUE(h.load("<html><body style=\"width: 50px\"></body></html>"));
    EXPECT_EQ(0u, QlhGetMinWidth(h.hwnd));
    // The same document now gives its real width of 50 without a reload, so the variable takes
    // effect per call.
    SetEnvironmentVariableW(L"QLHTML_FAIL", nullptr);
    EXPECT_EQ(50u, QlhGetMinWidth(h.hwnd));
}
