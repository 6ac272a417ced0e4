#pragma once
// Datagrams sent in one go: the requests of a timer tick leave together, one
// system call for the lot instead of one each.

// A sender that can hold datagrams back until the batch ends. Batches nest;
// the outermost end sends.
class IDatagramBatching {
public:
    virtual void BeginBatch() = 0;
    virtual void EndBatch() = 0;

protected:
    ~IDatagramBatching() = default;
};

// The sends of a scope as one batch; without a sender that batches, nothing.
class CDatagramBatch {
public:
    explicit CDatagramBatch(IDatagramBatching* batching) : batching_(batching) {
        if (batching_) batching_->BeginBatch();
    }
    ~CDatagramBatch() {
        if (batching_) batching_->EndBatch();
    }
    CDatagramBatch(const CDatagramBatch&) = delete;
    CDatagramBatch& operator=(const CDatagramBatch&) = delete;

private:
    IDatagramBatching* const batching_;
};
