// The packed event list gives back exactly the events it was given, by
// index and by iteration, across block boundaries of every kind.

#include "midi/EventList.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::midi {

void PrintTo(const Event& e, std::ostream* os);

namespace {

Event channel(std::int64_t timeUs, int status, int data1, int data2)
{
    Event e;
    e.timeUs = timeUs;
    e.status = static_cast<std::uint64_t>(status);
    e.data1 = static_cast<std::uint64_t>(data1);
    e.data2 = static_cast<std::uint64_t>(data2);
    return e;
}

std::vector<Event> edgeCases()
{
    constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60 * 1'000'000;
    std::vector<Event> events;
    // Every kind on every channel, the data bytes at both ends.
    for (int kind = 0x80; kind <= 0xE0; kind += 0x10)
        for (int ch = 0; ch < 16; ++ch)
            events.push_back(channel(ch, kind | ch, ch % 2 ? 127 : 0, ch % 3 ? 0 : 127));
    // System exclusive indexes that use each part of the index.
    for (std::uint32_t index : {0u, 127u, 128u, (1u << 14) - 1, 1u << 14, (1u << 18) - 1})
        events.push_back(Event::systemExclusive(100, index));
    // Offsets just inside and just past what one block reaches.
    events.push_back(channel(100 + (1 << 18) - 1, 0x90, 60, 100));
    events.push_back(channel(100 + (1 << 18), 0x80, 60, 0));
    events.push_back(channel(100 + (1 << 18) + 3 * (1 << 18), 0xB3, 7, 90));
    // More events at one time than a block holds.
    for (int i = 0; i < 9000; ++i)
        events.push_back(channel(5'000'000, 0xD5, i % 128, 0));
    // The longest song, then an event out of order.
    events.push_back(channel(kDay, 0x9F, 1, 2));
    events.push_back(channel(3, 0xC0, 4, 0));
    events.push_back(channel(kDay, 0xEF, 127, 127));
    return events;
}

TEST(EventList, GivesBackEveryEventByIndexAndByIteration)
{
    const std::vector<Event> events = edgeCases();
    EventList list;
    list.reserve(events.size());
    for (const Event& e : events)
        list.push_back(e);

    ASSERT_EQ(list.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(list[i], events[i]) << "index " << i;
    EXPECT_EQ(std::vector<Event>(list.begin(), list.end()), events);
    EXPECT_EQ(list.back(), events.back());
}

TEST(EventList, ListsOfTheSameEventsAreEqual)
{
    EventList a = {channel(0, 0x90, 60, 100), channel(1'000'000, 0x80, 60, 0)};
    EventList b;
    b.push_back(channel(0, 0x90, 60, 100));
    EXPECT_FALSE(a == b);
    b.push_back(channel(1'000'000, 0x80, 60, 0));
    EXPECT_TRUE(a == b);
    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(b.begin() == b.end());
}

}
}
