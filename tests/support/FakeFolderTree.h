// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/FolderEnumerator.h"

#include <memory>
#include <QByteArray>
#include <QList>

// A folder tree in memory, read in exactly the order it was built: for the
// walk's own rules, which must not depend on the order a file system happens
// to list its entries in.
class FakeFolderTree : public FolderEnumerator
{
public:
    struct Node
    {
        QByteArray name;
        qint64 size = 0;
        bool isDirectory = false;
        QList<std::shared_ptr<Node>> children;
    };

    // `root` is what OpenRoot opens, whatever path it is given.
    explicit FakeFolderTree(std::shared_ptr<Node> root) : root_(std::move(root)) {}

    static std::shared_ptr<Node> File(const char* name, qint64 size)
    {
        return std::make_shared<Node>(
            Node{.name = name, .size = size, .isDirectory = false, .children = {}});
    }
    static std::shared_ptr<Node> Folder(const char* name, QList<std::shared_ptr<Node>> children)
    {
        return std::make_shared<Node>(
            Node{.name = name, .isDirectory = true, .children = std::move(children)});
    }

    RootOpening OpenRoot(const QByteArray&, const ExclusionRules&) override
    {
        open_.clear();
        open_.append({root_.get(), 0});
        return RootOpening::Opened;
    }

    ChildOpening OpenChild(QByteArrayView name) override
    {
        for (const auto& child : open_.last().node->children) {
            if (child->isDirectory && child->name == name) {
                open_.append({child.get(), 0});
                return ChildOpening::Opened;
            }
        }
        return ChildOpening::NotEntered;
    }

    bool ReadFailed() const override { return false; }

    QByteArray TopPath() const override
    {
        QByteArray path;
        for (qsizetype i = 1; i < open_.size(); ++i)
            path += '/' + open_[i].node->name;
        return path;
    }

    bool Next(FolderEntry& entry) override
    {
        Open& top = open_.last();
        if (top.next == top.node->children.size())
            return false;
        const Node& node = *top.node->children[top.next++];
        entry.name = node.name;
        entry.isDirectory = node.isDirectory;
        entry.size = node.size;
        return true;
    }

    void Close() override { open_.removeLast(); }

    int OpenFolders() const { return int(open_.size()); }

private:
    struct Open
    {
        const Node* node;
        qsizetype next;
    };

    std::shared_ptr<Node> root_;
    QList<Open> open_;
};
