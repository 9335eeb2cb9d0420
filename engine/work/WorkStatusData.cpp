/*
 * Gives payloads that override nothing an empty error summary.
 */
#include "engine/work/WorkStatusData.h"

namespace pmx {

std::string WorkStatusData::ErrorSummary() const { return {}; }

}  // namespace pmx
