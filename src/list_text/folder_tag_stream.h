// "Tag Copies In This Folder" applied to list rows as they stream past,
// group by group (see GroupStream; the headless command's --tag-folder): a
// group's rows are passed on with the mark "*" on the rows plan_folder_tags
// tags. And the groups of a stream gathered for the folder
// analysis (--folders).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/row_texts.h"
#include "list_text/folder_copies.h"
#include "list_text/group_stream.h"

class FolderTagStream : public GroupStream {
 public:
  // `folder` and `protected_folders` as resolve_rule_folder gives them.
  FolderTagStream(std::string folder, std::vector<std::string> protected_folders, Sink sink);

  const FolderTagSummary& summary() const { return summary_; }

 private:
  Marks decide(const std::vector<RuleMember>& members) override;

  std::string folder_;
  std::vector<std::string> protected_;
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
