#pragma once
// What a view of one server list hears of its rows, so that it never polls
// or resets. Rows are positions in the list, first..last inclusive; every
// call comes after the list changed. A Qt model that answers rowCount from a
// count of its own calls its begin and end functions together here.

class IServerListObserver {
public:
    // Rows first..last are new.
    virtual void RowsInserted(int first, int last) = 0;
    // The rows that stood at first..last are gone.
    virtual void RowsRemoved(int first, int last) = 0;
    // The rows that stood at first..last now stand before the row that stood
    // at before (all numbered as before the move; before may be the old row
    // count), as QAbstractItemModel::beginMoveRows counts.
    virtual void RowsMoved(int first, int last, int before) = 0;
    // What rows first..last show changed: their entries, or the states the
    // entries share (CServerState::ChangeCount says which did).
    virtual void RowsChanged(int first, int last) = 0;
    // The list is being deleted and tells nothing after this; an observer
    // that keeps the list to detach from it forgets it here.
    virtual void ListGone() {}

protected:
    ~IServerListObserver() = default;
};
