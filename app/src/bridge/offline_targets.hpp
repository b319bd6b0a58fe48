#pragma once
// The bridge reads offline request items with the download queue's reader.
#include "app/src/offline_queue/offline_targets.hpp"

namespace velmora::bridge {

using offline::kMaxOfflineTargets;
using offline::parse_offline_targets;

}  // namespace velmora::bridge
