// List rows streaming past, group by group (the headless command never holds
// more than one group): the rows of a group are held until the group ends,
// its live members are given to `decide`, and the rows are passed on with
// the marks it chose. Rows of no group pass at once. The tag rule and the
// folder tagging are the two deciders.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/row_texts.h"
#include "list_text/tag_rule.h"

class GroupStream {
 public:
  using Sink = std::function<void(const RowTexts&)>;

  explicit GroupStream(Sink sink) : sink_(std::move(sink)) {}
  virtual ~GroupStream() = default;
  GroupStream(const GroupStream&) = delete;
  GroupStream& operator=(const GroupStream&) = delete;

  void row(const RowTexts& row);
  // Passes on the group still held.
  void finish();

 protected:
  struct Marks {
    std::vector<std::size_t> tag;    // rows passed on with "*"
    std::vector<std::size_t> untag;  // rows passed on with " "
  };
  // The group's live members (file rows not marked "D"), RuleMember::row
  // their place in the group (the header is 0).
  virtual Marks decide(const std::vector<RuleMember>& members) = 0;
  // Called once the group's header has been passed on, before its files.
  virtual void after_header() {}

 private:
  struct HeldRow {
    std::string col[COLUMN_COUNT];
    FileIdentity identity;
    bool has_identity = false;
  };
  void flush();
  void pass(const HeldRow& held, const char* mark);

  Sink sink_;
  std::vector<HeldRow> group_;  // the header (first) and the file rows of the group in hand
};

// The live member a file row is, RuleMember::row left 0.
RuleMember member_of_row(const RowTexts& row);
