// A list of strings kept end to end in one buffer, each found by where it ends.
// A job file may name millions of short paths or languages: a string object
// each took 10 to 18 times the bytes they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zr::ocr {

class StringList {
  public:
    StringList() = default;
    StringList(std::initializer_list<std::string_view> items);
    explicit StringList(const std::vector<std::string>& items);

    // False, leaving the list as it was, when its bytes would pass 4 GiB.
    bool push_back(std::string_view item);
    // Empties the list and gives its memory back.
    void clear();

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }
    bool operator==(const StringList&) const = default;

    class const_iterator {
      public:
        const_iterator(const StringList& list, std::size_t i) : list_(&list), i_(i) {}
        std::string_view operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

      private:
        const StringList* list_;
        std::size_t i_;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, size()}; }

  private:
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
};

}  // namespace zr::ocr
