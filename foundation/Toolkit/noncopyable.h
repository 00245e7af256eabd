#pragma once

namespace Toolkit {

// Base of classes that own threads, handles or locks and must not be copied.
class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

} // namespace Toolkit
