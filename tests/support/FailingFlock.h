#pragma once
// flock of a test program that links FailingFlock.cpp fails on request, as
// it does in a folder without locks (NFS without a lock service, some FUSE
// folders).

namespace testsupport {

// Every flock of the process fails with err from now on; 0 gives the
// system's flock back.
void SetFlockError(int err);

// Sets the error for a scope.
class FlockFailing {
public:
    explicit FlockFailing(int err) { SetFlockError(err); }
    ~FlockFailing() { SetFlockError(0); }
    FlockFailing(const FlockFailing&) = delete;
    FlockFailing& operator=(const FlockFailing&) = delete;
};

}  // namespace testsupport
