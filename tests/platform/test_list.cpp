/*
 * Tests the owning, plain and locked lists through what callers can observe: counts, positions,
 * error texts and the order in which items die. Items append their id to a log vector as they are
 * destroyed, so comparing that vector checks both which items died and in what order. The log is
 * declared before the list that uses it and so outlives it. Failing calls are reduced to their
 * message text, and the locked list is tried from one thread and from several.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/list.h"

using namespace platform;

namespace {

// Records its destruction; optionally removes itself from a list first, as
// frames and extensions do.
struct Item {
    // (A constructor: make_unique of an aggregate needs C++20's
    // parenthesised initialisation, which not every compiler here has.)
    Item(int n, std::vector<int>* log, TObjectList<Item>* list = nullptr) : id(n), destroyed(log), owner(list) {}
    int id;
    std::vector<int>* destroyed;
    // When null, the destructor skips the list check and only logs.
    TObjectList<Item>* owner = nullptr;
    ~Item() {
        if (owner) {
            // -1 means the list no longer finds the item, so it was unlinked before its destructor
            // began.
            EXPECT_EQ(owner->Remove(this), -1) << "item " << id << " still listed while destroyed";
        }
        destroyed->push_back(id);
    }
};

// Other exception types pass through; a call that raises nothing yields a text that matches no
// expected message.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EListError& e) {
        return e.what();
    }
    return "no EListError";
}

}  // namespace

TEST(ObjectList, OwnsItemsAndDestroysThemOnRemoval) {
    std::vector<int> destroyed;
    {
        TObjectList<Item> list;
        for (int i = 0; i < 4; ++i) list.Add(std::make_unique<Item>(i, &destroyed));
        list.Insert(0, std::make_unique<Item>(9, &destroyed));
        ASSERT_EQ(list.Count(), 5);
        EXPECT_EQ(list[0]->id, 9);
        EXPECT_EQ(list.IndexOf(list[3]), 3);

        list.Delete(1);  // item 0
        EXPECT_EQ(destroyed, std::vector<int>{0});

        // The list is now 9,1,2,3, so index 2 holds item 2.
        Item* two = list[2];
        std::unique_ptr<Item> taken = list.Extract(two);
        ASSERT_EQ(taken.get(), two);
        EXPECT_EQ(list.IndexOf(two), -1);
        EXPECT_EQ(destroyed.size(), 1u) << "Extract must not destroy";

        // The pointer is still valid because taken owns the item; the list just no longer finds
        // it.
        EXPECT_EQ(list.Remove(two), -1);
        list.Move(0, 2);  // 9,1,3 -> 1,3,9
        EXPECT_EQ(list[2]->id, 9);
        // Emptied so that the final check sees only what dies at the end of this scope.
        destroyed.clear();
    }
    // The extracted item (declared later) goes first, then the list's items
    // first to last.
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 3, 9}));
}

TEST(ObjectList, ItemLeavesListBeforeItsDestructorRuns) {
    std::vector<int> destroyed;
    TObjectList<Item> list;
    for (int i = 0; i < 3; ++i) list.Add(std::make_unique<Item>(i, &destroyed, &list));
    list.Delete(1);
    list.Clear();
    // Delete logs 1, then Clear logs the remaining 0 and 2 from first to last.
    EXPECT_EQ(destroyed, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(list.Count(), 0);
}

TEST(Lists, BadIndexRaisesListError) {
    std::vector<int> destroyed;
    TObjectList<Item> owned;
    owned.Add(std::make_unique<Item>(0, &destroyed));
    int dummy = 0;
    TList<int> plain;
    plain.Add(&dummy);

    struct Case {
        const char* name;
        std::function<void()> call;
        const char* want;
    } cases[] = {
        {"owned[-1]", [&] { (void)owned[-1]; }, "List index out of bounds (-1)"},
        {"owned[Count]", [&] { (void)owned[1]; }, "List index out of bounds (1)"},
        {"owned.Insert(Count+1)", [&] { owned.Insert(2, nullptr); }, "List index out of bounds (2)"},
        {"owned.Delete(5)", [&] { owned.Delete(5); }, "List index out of bounds (5)"},
        {"owned.Move(0,3)", [&] { owned.Move(0, 3); }, "List index out of bounds (3)"},
        {"plain[1]", [&] { (void)plain[1]; }, "List index out of bounds (1)"},
        {"plain.Exchange(0,-2)", [&] { plain.Exchange(0, -2); }, "List index out of bounds (-2)"},
        {"plain.Last on empty", [&] { TList<int>().Last(); }, "List index out of bounds (-1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.want) << c.name;
    // A failed Move keeps the item.
    EXPECT_EQ(owned.Count(), 1);
    // The refused Delete and Move must not have destroyed the item either.
    EXPECT_TRUE(destroyed.empty());
}

TEST(ThreadList, AddIgnoresDuplicatesAndLockIsReentrant) {
    int a = 0, b = 0;
    TThreadList<int> list;
    list.Add(&a);
    list.Add(&a);
    list.Add(&b);
    TList<int>& locked = list.LockList();
    // Three adds of two distinct pointers leave two entries.
    EXPECT_EQ(locked.Count(), 2);
    list.Remove(&a);  // same thread takes the lock again
    EXPECT_EQ(locked.Count(), 1);
    list.UnlockList();
    {
        auto guard = list.Lock();
        EXPECT_EQ(guard->First(), &b);
    }
}

TEST(ThreadList, ConcurrentAddsAllArrive) {
    constexpr int kThreads = 4, kEach = 500;
    // Sized once up front, so element addresses stay fixed while threads store them. Each thread
    // takes its own block (t = 1 starts at 500); since duplicates are ignored, only distinct
    // addresses can add up to 2000.
    std::vector<int> values(kThreads * kEach);
    TThreadList<int> list;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) list.Add(&values[static_cast<std::size_t>(t * kEach + i)]);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(list.Count(), kThreads * kEach);
}
