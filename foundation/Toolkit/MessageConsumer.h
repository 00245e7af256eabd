#pragma once

namespace Toolkit {

// How a producer hands an item to a component, on the producer's own thread; the
// consumer decides how the item reaches its own thread. The item is taken by value,
// so a strong pointer arrives as a counted copy the consumer may keep.
template <class T> class MessageConsumer {
public:
    virtual void take(T item) = 0;
    virtual ~MessageConsumer() = default;
};

} // namespace Toolkit
