#pragma once
// A loopback port for a test that must hand a port number to another program before that program
// listens (a port 0 cannot be passed on). Nobody listens on it when it is returned; another
// process could still take it in between, which tests accept.

namespace kolvex::testing {

int free_port();

} // namespace kolvex::testing
