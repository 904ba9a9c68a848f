#pragma once

// The common base of operations (FTPAction) and sequences (FTPSequence): a
// queue keeps both kinds as FTPObject and tells them apart by class.

#include <memory>

class FTPObject : public std::enable_shared_from_this<FTPObject>
{
public:
    virtual ~FTPObject() = default;

protected:
    FTPObject() = default;
    FTPObject(const FTPObject &) = delete;
    FTPObject &operator=(const FTPObject &) = delete;
};

using FTPObjectPtr = std::shared_ptr<FTPObject>;
