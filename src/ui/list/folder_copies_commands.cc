#include "ui/list/folder_copies_commands.h"

#include <algorithm>

#include "disk/folder_file_count.h"
#include "ui/list/tag_rule_commands.h"

FolderCopies list_folder_copies(const ResultList& list) {
  FolderFileCounter on_disk(list.settings().min_file_size, list.settings().max_file_size);
  return list_folder_copies(list,
                            [&on_disk](const std::string& folder) { return on_disk(folder); });
}

FolderCopies list_folder_copies(const ResultList& list, const FolderFileCount& count) {
  return folder_copies(rule_groups(list, false), count);
}

int first_row_below(const ResultList& list, const std::string& folder) {
  for (int row = 0; row < list.size(); ++row) {
    if (is_file_kind(list.classify_row(row)) && is_below(list.path(row), folder)) return row;
  }
  return -1;
}

FolderTagSummary tag_copies_in_folder(ListContext& ctx, const std::string& folder) {
  ResultList& list = ctx.list;
  KeepCheck on_disk = nullptr;
  if (ctx.files != nullptr) {
    on_disk = [&](const RuleMember& m) {
      const int row = static_cast<int>(m.row);
      return ctx.files->unchanged(list.path(row), list.identity(row));
    };
  }
  FolderTagSummary summary;
  std::vector<int> to_tag;
  for (const std::vector<RuleMember>& group : rule_groups(list, false)) {
    const FolderTagPlan plan = plan_folder_tags(folder, group, {}, on_disk);
    summary.add(plan, group);
    for (std::size_t row : plan.tag) to_tag.push_back(static_cast<int>(row));
  }
  std::sort(to_tag.begin(), to_tag.end());
  {
    FrozenList frozen(list);
    list.retag(to_tag, {});
  }
  list.show_totals();
  return summary;
}
