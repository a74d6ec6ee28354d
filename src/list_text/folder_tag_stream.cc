#include "list_text/folder_tag_stream.h"

#include <algorithm>

#include "list_text/list_rows.h"

FolderTagStream::FolderTagStream(std::string folder, std::vector<std::string> protected_folders,
                                 Sink sink)
    : GroupStream(std::move(sink)),
      folder_(std::move(folder)),
      protected_(std::move(protected_folders)) {}

GroupStream::Marks FolderTagStream::decide(const std::vector<RuleMember>& members) {
  FolderTagPlan plan = plan_folder_tags(folder_, members, protected_);
  summary_.add(plan, members);
  return {std::move(plan.tag), {}};
}

void GroupGatherer::row(const RowTexts& row) {
  const std::size_t number = rows_++;
  const RowKind kind = classify_texts(row);
  if (is_marker_kind(kind)) {
    in_group_ = kind == ROW_GROUP;
    if (in_group_) groups_.emplace_back();
    return;
  }
  if (!in_group_ || kind == ROW_DELETED || !is_file_kind(kind)) return;
  groups_.back().push_back(member_of_row(row));
  groups_.back().back().row = number;
}
