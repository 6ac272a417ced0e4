#pragma once
// An observer of a server list that keeps its own copy of the rows from the
// notifications alone, as a view's model would, and records every call: a
// test compares the copy with the list to prove the notifications told all.
#include <algorithm>
#include <string>
#include <vector>

#include "model/ServerList.h"

namespace testsupport {

class ListRowsMirror final : public IServerListObserver {
public:
    struct Call {
        char kind;  // 'i' inserted, 'r' removed, 'm' moved, 'c' changed, 'g' the list went
        int first;
        int last;
        int before = -1;
        bool operator==(const Call&) const = default;
    };

    explicit ListRowsMirror(CServerList& list) : list_(&list) {
        for (const auto& e : list) rows.push_back(e.get());
        list.SetObserver(this);
    }
    ~ListRowsMirror() {
        if (list_) list_->SetObserver(nullptr);
    }
    ListRowsMirror(const ListRowsMirror&) = delete;
    ListRowsMirror& operator=(const ListRowsMirror&) = delete;

    void RowsInserted(int first, int last) override {
        calls.push_back({'i', first, last});
        for (int r = first; r <= last; ++r) rows.insert(rows.begin() + r, &list_->At(size_t(r)));
    }
    void RowsRemoved(int first, int last) override {
        calls.push_back({'r', first, last});
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
    }
    void RowsMoved(int first, int last, int before) override {
        calls.push_back({'m', first, last, before});
        if (before > last)
            std::rotate(rows.begin() + first, rows.begin() + last + 1, rows.begin() + before);
        else
            std::rotate(rows.begin() + before, rows.begin() + first, rows.begin() + last + 1);
    }
    void ListGone() override {
        calls.push_back({'g', -1, -1});
        list_ = nullptr;
    }
    void RowsChanged(int first, int last) override {
        calls.push_back({'c', first, last});
        for (int r = first; r <= last; ++r) changed.push_back(r);
    }

    // The copy holds the list's entries in the list's order.
    bool Matches() const {
        if (list_ == nullptr || rows.size() != list_->Size()) return false;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] != &list_->At(i)) return false;
        return true;
    }
    size_t Count(char kind) const {
        return size_t(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; }));
    }

    std::vector<const CServerEntry*> rows;
    std::vector<Call> calls;
    std::vector<int> changed;  // every changed row, in the order told

private:
    CServerList* list_;
};

}  // namespace testsupport
