#pragma once
// What the mIRC control needs of the program's IRC connections, by number
// (from 1), so that a started game's record can name its connection across
// runs. CIrcConnections is the directory the program installs; tests install
// a recording fake.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Replaceable.h"

class IIrcEndpoint {
public:
    virtual ~IIrcEndpoint() = default;
    virtual bool IsRegistered() const = 0;
    // "<Name> - <nick> on <host>".
    virtual std::string Title() const = 0;
    virtual std::string_view OwnNick() const = 0;
    virtual const std::vector<std::string>& JoinedChannels() const = 0;
    // Queues one IRC line; true when queued.
    virtual bool QueueLine(std::string_view line) = 0;
};

class IIrcDirectory {
public:
    virtual ~IIrcDirectory() = default;
    // Connection number (from 1), or null.
    virtual IIrcEndpoint* Endpoint(int number) = 0;
    virtual int EndpointCount() const = 0;
};

// The installed directory; one without connections when none is.
IIrcDirectory& CurrentIrcDirectory();

class ScopedIrcDirectory : public platform::Replaceable<IIrcDirectory>::Scope {
public:
    explicit ScopedIrcDirectory(IIrcDirectory& directory);
};
