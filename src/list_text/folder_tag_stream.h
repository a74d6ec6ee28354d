// "Tag Copies In This Folder" applied to list rows as they stream past,
// group by group, as RuleStream applies a tag rule (the headless command's
// --tag-folder): the rows of a group are held until the group ends, then
// passed on with the mark "*" on the rows plan_folder_tags tags. Rows of no
// group pass at once. And the groups of a stream gathered for the folder
// analysis (--folders).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/row_texts.h"
#include "list_text/folder_copies.h"

class FolderTagStream {
 public:
  using Sink = std::function<void(const RowTexts&)>;

  // `folder` and `protected_folders` as resolve_rule_folder gives them.
  FolderTagStream(std::string folder, std::vector<std::string> protected_folders, Sink sink);

  void row(const RowTexts& row);
  // Passes on the group still held.
  void finish();

  const FolderTagSummary& summary() const { return summary_; }

 private:
  struct HeldRow {
    std::string col[COLUMN_COUNT];
    FileIdentity identity;
    bool has_identity = false;
  };
  void flush();
  void pass(const HeldRow& held, const char* mark);

  std::string folder_;
  std::vector<std::string> protected_;
  Sink sink_;
  std::vector<HeldRow> group_;  // the header (first) and the file rows of the group in hand
  FolderTagSummary summary_;
};

// The groups of a stream of rows, as folder_copies takes them: the live
// members (file rows not marked "D") of each group, RuleMember::row
// counting every row from 0.
class GroupGatherer {
 public:
  void row(const RowTexts& row);
  const std::vector<std::vector<RuleMember>>& groups() const { return groups_; }

 private:
  std::vector<std::vector<RuleMember>> groups_;
  bool in_group_ = false;
  std::size_t rows_ = 0;
};

// The live member a file row is, RuleMember::row left 0.
RuleMember member_of_row(const RowTexts& row);
