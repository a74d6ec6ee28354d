#include "list_text/group_stream.h"

#include <algorithm>

#include "list_text/list_rows.h"

RuleMember member_of_row(const RowTexts& row) {
  RuleMember m;
  m.path = row.col[COLUMN_COUNT - 1];
  m.time = shown_time(row.col[1], row.col[2]);
  if (row.identity != nullptr) {
    m.identity = *row.identity;
    m.size = row.identity->size;
  } else {
    m.size = size_from_text(row.col[3]);
  }
  m.tagged = row.col[0][0] == '*';
  return m;
}

void GroupStream::row(const RowTexts& row) {
  const RowKind kind = classify_texts(row);
  if (!is_file_kind(kind)) flush();  // a header or comment ends the group in hand
  HeldRow held;
  for (int c = 0; c < COLUMN_COUNT; ++c) held.col[c] = row.col[c];
  if (row.identity != nullptr) {
    held.identity = *row.identity;
    held.has_identity = true;
  }
  if (kind == ROW_GROUP || (is_file_kind(kind) && !group_.empty())) {
    group_.push_back(std::move(held));
  } else {
    pass(held, nullptr);  // a comment row, or a file row of no group
  }
}

void GroupStream::finish() { flush(); }

void GroupStream::flush() {
  if (group_.empty()) return;
  std::vector<RuleMember> members;
  for (std::size_t i = 1; i < group_.size(); ++i) {
    const HeldRow& h = group_[i];
    if (h.col[0].rfind('D', 0) == 0) continue;  // a deleted file is no live member
    RowTexts texts{{h.col[0].c_str(), h.col[1].c_str(), h.col[2].c_str(), h.col[3].c_str(),
                    h.col[4].c_str(), h.col[5].c_str(), h.col[6].c_str()},
                   h.has_identity ? &h.identity : nullptr};
    members.push_back(member_of_row(texts));
    members.back().row = i;
  }
  const Marks marks = decide(members);
  for (std::size_t i = 0; i < group_.size(); ++i) {
    if (i == 1) after_header();
    const char* mark = nullptr;
    if (std::find(marks.tag.begin(), marks.tag.end(), i) != marks.tag.end()) mark = "*";
    if (std::find(marks.untag.begin(), marks.untag.end(), i) != marks.untag.end()) mark = " ";
    pass(group_[i], mark);
  }
  group_.clear();
}

void GroupStream::pass(const HeldRow& held, const char* mark) {
  RowTexts row{
      {mark != nullptr ? mark : held.col[0].c_str(), held.col[1].c_str(), held.col[2].c_str(),
       held.col[3].c_str(), held.col[4].c_str(), held.col[5].c_str(), held.col[6].c_str()},
      held.has_identity ? &held.identity : nullptr};
  if (sink_) sink_(row);
}
