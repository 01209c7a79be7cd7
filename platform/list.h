// Lists: a checked list of pointers it does not own, a list that owns its
// items, and a pointer list guarded by its own lock for use across threads.
// Every bad index raises EListError "List index out of bounds (%d)".
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/exceptions.h"

namespace platform {

namespace detail {
inline void CheckListIndex(int index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) ListIndexError(index);
}
inline void CheckListInsertIndex(int index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) > count) ListIndexError(index);
}
}  // namespace detail

// Pointers to items owned elsewhere; nullptr entries are allowed.
template <class T>
class TList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    T* operator[](int index) const {
        detail::CheckListIndex(index, items_.size());
        return items_[static_cast<std::size_t>(index)];
    }
    T* Items(int index) const { return (*this)[index]; }
    void SetItem(int index, T* item) {
        detail::CheckListIndex(index, items_.size());
        items_[static_cast<std::size_t>(index)] = item;
    }
    T* First() const { return (*this)[0]; }
    T* Last() const { return (*this)[Count() - 1]; }

    int Add(T* item) {
        items_.push_back(item);
        return Count() - 1;
    }
    void Insert(int index, T* item) {
        detail::CheckListInsertIndex(index, items_.size());
        items_.insert(items_.begin() + index, item);
    }
    void Delete(int index) {
        detail::CheckListIndex(index, items_.size());
        items_.erase(items_.begin() + index);
    }
    // Removes the first occurrence; answers its former index or -1.
    int Remove(const T* item) {
        int i = IndexOf(item);
        if (i >= 0) items_.erase(items_.begin() + i);
        return i;
    }
    int IndexOf(const T* item) const {
        auto it = std::find(items_.begin(), items_.end(), item);
        return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
    }
    bool Contains(const T* item) const { return IndexOf(item) >= 0; }
    void Exchange(int a, int b) {
        detail::CheckListIndex(a, items_.size());
        detail::CheckListIndex(b, items_.size());
        std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
    }
    // Takes the item at cur out and puts it back at position to.
    void Move(int cur, int to) {
        if (cur == to) return;
        detail::CheckListIndex(cur, items_.size());
        detail::CheckListIndex(to, items_.size());
        T* item = items_[static_cast<std::size_t>(cur)];
        items_.erase(items_.begin() + cur);
        items_.insert(items_.begin() + to, item);
    }
    void Clear() { items_.clear(); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<T*> items_;
};

// A list that owns its items: removing an item destroys it. An item is
// always taken out of the list before it is destroyed, so an item whose
// destructor removes itself from this list finds nothing to remove.
template <class T>
class TObjectList {
public:
    TObjectList() = default;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    ~TObjectList() { Clear(); }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    T* operator[](int index) const {
        detail::CheckListIndex(index, items_.size());
        return items_[static_cast<std::size_t>(index)].get();
    }
    T* Items(int index) const { return (*this)[index]; }
    T* First() const { return (*this)[0]; }
    T* Last() const { return (*this)[Count() - 1]; }

    // Takes ownership; answers the new item's index.
    int Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return Count() - 1;
    }
    void Insert(int index, std::unique_ptr<T> item) {
        detail::CheckListInsertIndex(index, items_.size());
        items_.insert(items_.begin() + index, std::move(item));
    }
    // Takes the item out, then destroys it.
    void Delete(int index) { ExtractAt(index).reset(); }
    // Destroys the item when listed; answers its former index or -1.
    int Remove(const T* item) {
        int i = IndexOf(item);
        if (i >= 0) Delete(i);
        return i;
    }
    // Takes the item out without destroying it; nullptr when not listed.
    std::unique_ptr<T> Extract(const T* item) {
        int i = IndexOf(item);
        return i >= 0 ? ExtractAt(i) : nullptr;
    }
    std::unique_ptr<T> ExtractAt(int index) {
        detail::CheckListIndex(index, items_.size());
        std::unique_ptr<T> item = std::move(items_[static_cast<std::size_t>(index)]);
        items_.erase(items_.begin() + index);
        return item;
    }
    int IndexOf(const T* item) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == item) return static_cast<int>(i);
        return -1;
    }
    bool Contains(const T* item) const { return IndexOf(item) >= 0; }
    void Exchange(int a, int b) {
        detail::CheckListIndex(a, items_.size());
        detail::CheckListIndex(b, items_.size());
        std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
    }
    void Move(int cur, int to) {
        if (cur == to) return;
        detail::CheckListIndex(to, items_.size());
        std::unique_ptr<T> item = ExtractAt(cur);
        items_.insert(items_.begin() + to, std::move(item));
    }
    // Destroys every item, first to last, each after it left the list.
    void Clear() {
        while (!items_.empty()) Delete(0);
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

// A pointer list shared between threads. LockList takes the lock (the same
// thread may take it again) and gives the list; every LockList is paired
// with one UnlockList by the same thread. Add ignores an item that is
// already listed.
template <class T>
class TThreadList {
public:
    TList<T>& LockList() {
        lock_.lock();
        return list_;
    }
    void UnlockList() { lock_.unlock(); }

    void Add(T* item) {
        std::scoped_lock guard(lock_);
        if (!list_.Contains(item)) list_.Add(item);
    }
    void Remove(const T* item) {
        std::scoped_lock guard(lock_);
        list_.Remove(item);
    }
    void Clear() {
        std::scoped_lock guard(lock_);
        list_.Clear();
    }
    int Count() {
        std::scoped_lock guard(lock_);
        return list_.Count();
    }

    // Holds the lock for one scope: `auto locked = list.Lock(); locked->Count()`.
    class Locked {
    public:
        explicit Locked(TThreadList& owner) : owner_(owner), list_(owner.LockList()) {}
        ~Locked() { owner_.UnlockList(); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        TList<T>* operator->() { return &list_; }
        TList<T>& operator*() { return list_; }

    private:
        TThreadList& owner_;
        TList<T>& list_;
    };
    Locked Lock() { return Locked(*this); }

private:
    std::recursive_mutex lock_;
    TList<T> list_;
};

}  // namespace platform
