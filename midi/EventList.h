#pragma once

// A song's events, packed into five bytes each: dense files hold tens of
// millions of events of two or three bytes, and the song must not need much
// more memory than the file. Times are kept as offsets from the start of a
// block of events; an event too far from its block's start begins a block.

#include "midi/Event.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace velmora::midi {

class EventList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Event;
        using difference_type = std::ptrdiff_t;
        using reference = Event;  // decoded on the fly: there is no Event to point at
        using pointer = void;

        const_iterator() = default;
        Event operator*() const { return list_->decode(index_, block_); }
        const_iterator& operator++()
        {
            ++index_;
            if (block_ + 1 < list_->blocks_.size() && list_->blocks_[block_ + 1].first == index_)
                ++block_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

    private:
        friend class EventList;
        const_iterator(const EventList* list, std::size_t index, std::size_t block)
            : list_(list)
            , index_(index)
            , block_(block)
        { }
        const EventList* list_ = nullptr;
        std::size_t index_ = 0;
        std::size_t block_ = 0;  // the block holding index_
    };
    using iterator = const_iterator;
    using value_type = Event;
    using size_type = std::size_t;

    EventList() = default;
    EventList(std::initializer_list<Event> events)
    {
        for (const Event& e : events)
            push_back(e);
    }

    // Kept in the order given. In time order they pack best: an event
    // earlier than the one before it starts a block.
    void push_back(const Event& event);
    void reserve(std::size_t events) { packed_.reserve(events * kPackedBytes); }
    void clear();
    // Keeps the first `count` events.
    void truncate(std::size_t count);

    std::size_t size() const { return packed_.size() / kPackedBytes; }
    bool empty() const { return packed_.empty(); }
    Event operator[](std::size_t index) const { return decode(index, blockOf(index)); }
    Event back() const { return (*this)[size() - 1]; }

    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, size(), blocks_.empty() ? 0 : blocks_.size() - 1}; }

    friend bool operator==(const EventList& a, const EventList& b)
    {
        return a.packed_ == b.packed_ && a.blocks_ == b.blocks_;
    }

private:
    static constexpr std::size_t kPackedBytes = 5;
    static constexpr int kOffsetBits = 18;                   // 262 ms from the block's start
    static constexpr std::size_t kMaxBlockEvents = 1 << 12;  // so a lookup scans little

    struct Block {
        std::size_t first;    // index of its first event
        std::int64_t baseUs;  // its first event's time
        friend bool operator==(const Block&, const Block&) = default;
    };

    std::size_t blockOf(std::size_t index) const;
    Event decode(std::size_t index, std::size_t block) const;

    std::vector<std::uint8_t> packed_;
    std::vector<Block> blocks_;
};

}
