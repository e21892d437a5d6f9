/*
 * Keeps secret bytes in a vector that is zeroed before its memory is given back. Both assignments
 * wipe the old content before taking the new, and the destructor wipes what is left. Copies own
 * separate memory, and each wipes its own.
 */
#pragma once
// Secret material (seed, expanded key): wiped before its memory is released,
// on every path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantor {

void secure_wipe(void* data, std::size_t size);

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : data_(size) {}
    explicit SecretBytes(std::span<const std::uint8_t> src) : data_(src.begin(), src.end()) {}
    SecretBytes(const SecretBytes& o) : data_(o.data_) {}
    SecretBytes& operator=(const SecretBytes& o) {
        // Without this test, self-assignment would wipe the very bytes it is about to copy.
        if (this != &o) {
            wipe();
            data_ = o.data_;
        }
        return *this;
    }
    SecretBytes(SecretBytes&& o) noexcept : data_(std::move(o.data_)) {}
    SecretBytes& operator=(SecretBytes&& o) noexcept {
        if (this != &o) {
            wipe();
            data_ = std::move(o.data_);
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    std::uint8_t* data() { return data_.data(); }
    const std::uint8_t* data() const { return data_.data(); }
    std::size_t size() const { return data_.size(); }
    std::span<const std::uint8_t> view() const { return data_; }
    std::span<std::uint8_t> span() { return data_; }

private:
    void wipe() {
        if (!data_.empty()) secure_wipe(data_.data(), data_.size());
        data_.clear();
    }
    // No method grows this in place: a reallocation would free the old buffer without wiping it.
    std::vector<std::uint8_t> data_;
};

}  // namespace vantor
