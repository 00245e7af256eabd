#pragma once
// MD5 (RFC 1321) of buffers and of file contents. The settings store compares file
// digests to notice that another process changed a file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace replay {
namespace coding {

class md5 {
public:
    md5();
    explicit md5(const std::string& data);

    // Ignored once the digest has been finalised.
    void update(const void* data, size_t size);
    void update(const std::string& data);

    // Pads and closes the digest; later calls do nothing.
    void finalize();
    // 16 raw bytes; finalises first.
    std::string digest();
    // 32 lower-case hexadecimal characters; finalises first.
    std::string hex_digest();

private:
    void transform(const unsigned char block[64]);

    uint32_t state_[4];
    uint64_t bit_count_ = 0;
    unsigned char buffer_[64];
    bool finalized_ = false;
};

// The digest of a file's bytes (path in the ANSI code page). A file that cannot be
// opened gives the digest of no bytes.
md5 md5_file(const std::string& path);

} // namespace coding
} // namespace replay
