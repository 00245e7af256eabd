/*
 * Keeps a process-wide list of live behaviours, guarded by one mutex, and answers the engine's
 * attach request from it. Constructors add to the list, destructors remove from it, and attach
 * searches it through find.
 */
#include "htmlayout/behavior.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace htmlayout {

namespace {

// Registered at library load and start-up, looked up on GUI threads.
std::mutex& list_lock()
{
    static std::mutex lock;
    return lock;
}

std::vector<behavior*>& behaviors()
{
    static std::vector<behavior*> list;
    return list;
}

} // namespace

behavior::behavior(const char* name, unsigned subscription)
    : event_handler(subscription), name_(name ? name : "")
{
    // Registered last, when name_ is already set, so a concurrent find never compares a half-built
    // name.
    std::lock_guard<std::mutex> lock(list_lock());
    behaviors().push_back(this);
}

behavior::~behavior()
{
    std::lock_guard<std::mutex> lock(list_lock());
    auto& list = behaviors();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

behavior* behavior::find(const char* name)
{
    if (!name) return nullptr;
    std::lock_guard<std::mutex> lock(list_lock());
    const auto& list = behaviors();
    // Searched backwards: of two behaviours sharing a name the later wins, and the earlier is
    // found again once that one is destroyed.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->name_ == name) return *it;
    return nullptr;
}

bool behavior::attach(QLH_ATTACH_BEHAVIOR_NOTIFICATION* notification)
{
    if (!notification) return false;
    behavior* found = find(notification->behavior_name);
    // The notification is left untouched when nothing matches.
    if (!found) return false;
    notification->proc = event_handler::element_proc;
    notification->tag = found;
    notification->subscription = found->subscription();
    return true;
}

} // namespace htmlayout
