/*
 * Runs the shared event loop contract tests against platform::QtEventLoop.
 */
#include "platform/gui/QtEventLoop.h"

#include "platform/EventLoopContract.h"

namespace eventloop_contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, EventLoopContract, platform::QtEventLoop);
}
