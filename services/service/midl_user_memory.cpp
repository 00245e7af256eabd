// The RPC run time's allocation hooks for the client stubs: the C run time's heap.
#include <rpc.h>
#include <rpcndr.h>

#include <cstdlib>

void* __RPC_USER MIDL_user_allocate(size_t size)
{
    return std::malloc(size);
}

void __RPC_USER MIDL_user_free(void* pointer)
{
    std::free(pointer);
}
