// A tag rule applied to list rows as they stream past, group by group (see
// GroupStream): a group's rows are passed on with the mark "*" on the rows
// the rule tags and " " on those it untags.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/row_texts.h"
#include "list_text/group_stream.h"
#include "list_text/tag_rule.h"

class RuleStream : public GroupStream {
 public:
  RuleStream(TagRule rule, Sink sink, KeepCheck may_keep = nullptr);

  // Told, for each group the rule tags in, the path it keeps, why, and the
  // preferred folder for KeepReason::PREFERRED_FOLDER ("" otherwise): after
  // the group's header row is passed on, before its file rows.
  using KeptSink =
      std::function<void(const std::string& path, KeepReason reason, const std::string& folder)>;
  void set_kept_sink(KeptSink kept) { kept_ = std::move(kept); }

  const RuleSummary& summary() const { return summary_; }

 private:
  Marks decide(const std::vector<RuleMember>& members) override;
  void after_header() override;

  TagRule rule_;
  KeepCheck may_keep_;
  KeptSink kept_;
  // The kept copy of the group in hand, told after its header.
  bool kept_pending_ = false;
  std::string kept_path_, kept_folder_;
  KeepReason kept_reason_{};
  RuleSummary summary_;
};
