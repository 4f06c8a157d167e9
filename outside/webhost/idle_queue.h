#pragma once
// Connections that wait for a request header, in the order they began to
// wait: at a connection limit the first one makes room for a new client.
// Intrusive, so that joining and leaving cost no allocation; the tag lets one
// connection stand in several queues at once (the host's and its client's).
// Guarded by whoever holds the queue.
#include <cstddef>

namespace quellon::webhost {

template <class Tag>
class IdleQueue {
public:
    struct Node {
        Node* prev = nullptr;
        Node* next = nullptr;
    };
    IdleQueue() { head_.prev = head_.next = &head_; }
    IdleQueue(const IdleQueue&) = delete;
    IdleQueue& operator=(const IdleQueue&) = delete;

    void pushBack(Node& n) {
        if (n.next) return;  // already waiting: it keeps its place
        n.prev = head_.prev;
        n.next = &head_;
        head_.prev->next = &n;
        head_.prev = &n;
    }
    void remove(Node& n) {
        if (!n.next) return;
        n.prev->next = n.next;
        n.next->prev = n.prev;
        n.prev = n.next = nullptr;
    }
    Node* front() const { return head_.next == &head_ ? nullptr : head_.next; }
    // Walks the queue: only for those who look in, never on a request's path.
    size_t size() const {
        size_t n = 0;
        for (const Node* k = head_.next; k != &head_; k = k->next) ++n;
        return n;
    }

private:
    Node head_;
};

}  // namespace quellon::webhost
