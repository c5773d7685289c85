#include <gtest/gtest.h>

#include <cstring>

#include "plugin/SavedState.h"

namespace lumiro
{
// The nesting scan that stands before the framework's recursive XML parser:
// it must never report less depth than the parser would descend.
TEST(NestingLimit, CountsOnlyWhatTheParserWouldOpen)
{
    struct Case
    {
        const char* text;
        int depth; // the smallest limit that accepts it
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?> <A/>", 1},
        {"<A><B x=\"1\"/><B/></A>", 2},
        {"<A><B x=\"a>b\" y='/>'/></A>", 2},
        {"<A><!-- <B><C><D> --><B/></A>", 2},
        {"<A><![CDATA[<B><C><D>]]><B/></A>", 2},
        {"<A><B></B><B></B></A>", 2},
        {"<A><B><C/></B></A>", 3},
        {"<A><B><C>", 3},                  // never closed
        {"<A><B>< C>", 3},                 // the parser allows a gap after '<'
        {"<A><B><C/ >", 3},                // not an empty tag to the parser
        {"<A><B x=\"unterminated", 2},     // a tag without its end
        {"</A></A><A><B><C/></B></A>", 3}, // stray closing tags do not bank depth
        {"<A><B/></A></A></A><A><B><C/>", 3},
        {"<A><!-- never closed <B><C>", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto n = std::strlen(c.text);
        EXPECT_TRUE(saved_state::nestsNoDeeperThan(c.text, n, c.depth));
        EXPECT_FALSE(saved_state::nestsNoDeeperThan(c.text, n, c.depth - 1));
    }

    // A document type can define entities that expand to elements.
    const char* doctype = "<!DOCTYPE A [<!ENTITY e \"<B/>\">]><A>&e;</A>";
    EXPECT_FALSE(saved_state::nestsNoDeeperThan(doctype, std::strlen(doctype), 10));
}

} // namespace lumiro
