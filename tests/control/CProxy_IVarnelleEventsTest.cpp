/*
 * Checks the event proxy: sinks connected with Advise receive each Fire_ call in connection order,
 * with the event's dispatch id and argument, and Unadvise ends a connection and its reference. A
 * handler may disconnect or connect sinks during a fire; that fire still reaches the sinks left
 * connected, including after a sink fails.
 */
#include <gtest/gtest.h>

#include "control/CProxy_IVarnelleEvents.h"
#include "support/RecordingSink.h"

namespace {

using fixtures::RecordingSink;

TEST(CProxy_IVarnelleEvents, RaisesEventsInConnectionOrderWithTheirArguments) {
    RecordingSink first, second; // outlive the proxy, which releases them
    CProxy_IVarnelleEvents proxy;
    std::vector<std::string> order;
    first.onEvent = [&](const auto&) { order.push_back("first"); };
    second.onEvent = [&](const auto&) { order.push_back("second"); };
    uint32_t a = 0, b = 0;
    ASSERT_EQ(proxy.Advise(&first, &a), S_OK);
    ASSERT_EQ(proxy.Advise(&second, &b), S_OK);
    // The proxy holds one reference on top of the sink's own starting one.
    EXPECT_EQ(first.references, 2u);

    proxy.Fire_OnConvertBegin();
    proxy.Fire_OnConvertProgress(42);
    proxy.Fire_OnPlayPosition(-7);
    EXPECT_EQ(order,
              (std::vector<std::string>{"first", "second", "first", "second", "first", "second"}));
    // Begin, progress and play position arrive as dispatch ids 1, 3 and 6; only progress and
    // position carry an argument.
    EXPECT_EQ(first.Ids(), (std::vector<DISPID>{1, 3, 6}));
    EXPECT_FALSE(first.events[0].hasArgument);
    EXPECT_EQ(first.Arguments(3), std::vector<LONG>{42});
    EXPECT_EQ(second.Arguments(6), std::vector<LONG>{-7});

    EXPECT_EQ(proxy.Unadvise(a), S_OK);
    // A cookie already removed is reported as no connection, not as success.
    EXPECT_EQ(proxy.Unadvise(a), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(first.references, 1u);
}

TEST(CProxy_IVarnelleEvents, AHandlerMayDisconnectSinksWhileAnEventIsRaised) {
    RecordingSink first, second, third, late;
    CProxy_IVarnelleEvents proxy;
    uint32_t a, b, c;
    proxy.Advise(&first, &a);
    proxy.Advise(&second, &b);
    proxy.Advise(&third, &c);
    first.onEvent = [&](const auto&) {
        proxy.Unadvise(b);
        uint32_t d; // connected mid-event: not called this time
        proxy.Advise(&late, &d);
    };
    first.invokeResult = E_INVALIDARG; // failures do not stop the others
    proxy.Fire_OnPlayEnd();
    EXPECT_EQ(first.events.size(), 1u);
    // The second sink was disconnected by the first sink's handler before its turn, so it hears
    // nothing.
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(third.events.size(), 1u);
    EXPECT_TRUE(late.events.empty());
}

} // namespace
