#pragma once

#include "platform/FolderEnumerator.h"

#include <memory>
#include <QByteArrayList>

// The platform's own enumeration, fenced to one fixture folder: a watch on
// any other tree (a test that leaves "/" watched) cannot be opened, so no
// test counts the machine's real folders, whatever they hold.
class FixtureOnlyEnumerator : public FolderEnumerator
{
public:
    explicit FixtureOnlyEnumerator(const QByteArray& fixture)
        : inner_(CreateFolderEnumerator()), fixture_(fixture)
    {}

    bool OpenRoot(const QByteArray& path) override
    {
        if (path != fixture_ && !path.startsWith(fixture_ + '/')) {
            refused.append(path);
            return false;
        }
        return inner_->OpenRoot(path);
    }
    bool OpenChild(QByteArrayView name) override { return inner_->OpenChild(name); }
    bool Next(FolderEntry& entry) override { return inner_->Next(entry); }
    void Close() override { inner_->Close(); }
    void setWaitHandler(WaitHandler handler) override
    {
        inner_->setWaitHandler(std::move(handler));
    }

    // The trees asked for outside the fixture, in order.
    QByteArrayList refused;

private:
    std::unique_ptr<FolderEnumerator> inner_;
    QByteArray fixture_;
};
