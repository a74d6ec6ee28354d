#include "list_text/rule_stream.h"

RuleStream::RuleStream(TagRule rule, Sink sink, KeepCheck may_keep)
    : GroupStream(std::move(sink)), rule_(std::move(rule)), may_keep_(std::move(may_keep)) {}

GroupStream::Marks RuleStream::decide(const std::vector<RuleMember>& members) {
  GroupPlan plan = plan_group(rule_, members, may_keep_);
  summary_.add(plan, members);
  kept_pending_ = kept_ && plan.outcome == GroupPlan::TAGGED;
  if (kept_pending_) {
    for (const RuleMember& m : members) {
      if (m.row == plan.kept) kept_path_ = m.path;
    }
    kept_reason_ = plan.reason;
    kept_folder_ =
        plan.reason == KeepReason::PREFERRED_FOLDER ? rule_.preferred[plan.preferred] : "";
  }
  return {std::move(plan.tag), std::move(plan.untag)};
}

void RuleStream::after_header() {
  if (kept_pending_) kept_(kept_path_, kept_reason_, kept_folder_);
  kept_pending_ = false;
}
