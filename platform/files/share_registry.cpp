/*
 * Decides under one mutex whether a new handle may join those already open on its file; each
 * successful Acquire needs one Release with the same key and modes.
 */
#include "platform/files/share_registry.h"

namespace vrd::files {

bool ShareRegistry::Acquire(Key key, Access access, Share share) {
    std::lock_guard lock(mutex_);
    auto& handles = open_[key];
    for (const Handle& h : handles)
        if (!SharingAllows(h.access, h.share, access, share)) return false;
    handles.push_back({access, share});
    return true;
}

void ShareRegistry::Release(Key key, Access access, Share share) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(key);
    if (it == open_.end()) return;
    auto& handles = it->second;
    for (auto h = handles.begin(); h != handles.end(); ++h)
        if (h->access == access && h->share == share) {
            // Handles with equal modes are interchangeable, so removing one match is enough.
            handles.erase(h);
            break;
        }
    if (handles.empty()) open_.erase(it);
}

}  // namespace vrd::files
