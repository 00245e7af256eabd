#pragma once
// One call of a client stub. The RPC run time reports a call that fails (service not
// running, pipe missing, access denied, call cancelled) by raising a structured
// exception, which code built with GCC cannot catch; the guard here turns it into
// service::rpc_error, and a result of 0 into service::bad_usage.
namespace service {

// Runs `procedure(context)` inside the guard; returns its result unless it is 0.
// The procedure must not own anything that needs a destructor: a failing call leaves
// it without unwinding its frame.
long call_procedure(const char* operation, long (*procedure)(void* context), void* context);

// `stub` is a lambda that calls one client stub with plain pointers and values.
template <class Stub> long call_procedure(const char* operation, const Stub& stub)
{
    return call_procedure(
        operation, [](void* context) -> long { return (*static_cast<const Stub*>(context))(); },
        const_cast<Stub*>(&stub));
}

} // namespace service
