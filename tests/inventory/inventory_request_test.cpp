// Tests of the inventory request: the id rule and the answer's framing.
#include "inventory/inventory_request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/file_ptr.h"

namespace {

// Checks the steps of one request separately: parsing an id, framing the answer and reading the
// command line. Parsing gives 0 or -1, while the option reader also gives 1 when help is asked
// for. Answers are written to a memory stream so that headers and body can be compared byte for
// byte.
TEST(InventoryRequestTest, AcceptsOnlyDecimalInterfaceIds) {
  const struct {
    const char* text;
    int result;
    int32_t id;
  } cases[] = {
      {"7", 0, 7},           {"0", 0, 0},           {"-1", 0, -1},
      {"0123", 0, 123},      {"2147483647", 0, 2147483647},
      {"-2147483648", 0, INT32_MIN},
      {"2147483648", -1, 0}, {"-2147483649", -1, 0}, {"99999999999999999999", -1, 0},
      {"", -1, 0},           {"-", -1, 0},           {"+7", -1, 0},
      {" 7", -1, 0},         {"7 ", -1, 0},          {"7;DROP TABLE x", -1, 0},
      {"0x10", -1, 0},       {"1e3", -1, 0},
  };
  for (const auto& c : cases) {
    int32_t id = 0;
    EXPECT_EQ(inventory_parse_id(c.text, &id), c.result) << c.text;
    // The id is compared only after success, so a refused text sets no rule for what is left in
    // it.
    if (c.result == 0) {
      EXPECT_EQ(id, c.id) << c.text;
    }
  }
  int32_t id = 0;
  EXPECT_EQ(inventory_parse_id(nullptr, &id), -1);
}

std::string answer_text(const InventoryRequest& req, int status, const std::string& body) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  inventory_answer(f, req, status, body);
  // Closing the stream brings data and size up to date, so it must come before they are read. The
  // buffer then belongs to the caller, who copies it and frees it.
  fclose(f);
  std::string out(data, size);
  free(data);
  return out;
}

TEST(InventoryRequestTest, FramesTheAnswerForTheWebOrTheShell) {
  InventoryRequest web;
  web.cgi = true;
  EXPECT_EQ(answer_text(web, 200, "{}"),
            "Content-Type: application/json; charset=utf-8\nCache-Control: no-store\n\n{}\n");
  EXPECT_EQ(answer_text(web, 400, inventory_error("Bad \"id\"")),
            "Status: 400 Bad Request\nContent-Type: application/json; charset=utf-8\n"
            "Cache-Control: no-store\n\n{\"error\":\"Bad \\\"id\\\"\"}\n");
  InventoryRequest shell;
  EXPECT_EQ(answer_text(shell, 200, "{}"), "{}\n");
}

TEST(InventoryRequestTest, ReadsTheOptions) {
  const struct {
    std::vector<std::string> args;
    int result;
    bool by_id;
  } cases[] = {
      {{"kelpinventory"}, 0, false},
      {{"kelpinventory", "-c", "web.conf"}, 0, false},
      {{"kelpinventory", "-i", "12"}, 0, true},
      {{"kelpinventory", "-i", "12x"}, -1, false},
      {{"kelpinventory", "extra"}, -1, false},
      {{"kelpinventory", "-x"}, -1, false},
      {{"kelpinventory", "-i"}, -1, false},
      {{"kelpinventory", "-h"}, 1, false},
      {{"kelpinventory", "-c", "web.conf", "-h"}, 1, false},
  };
  for (const auto& c : cases) {
    // The cases are const but argv needs writable char pointers, so each round works on its own
    // copy, which must outlive the call.
    std::vector<std::string> words = c.args;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    // As in main, argv ends with a null pointer that argc does not count.
    argv.push_back(nullptr);
    InventoryRequest req;
    // Takes the messages of the failing and help cases, keeping them out of the test output.
    FILE* err = fopen("/dev/null", "w");
    EXPECT_EQ(read_inventory_options(static_cast<int>(words.size()), argv.data(), &req, err),
              c.result)
        << c.args.back();
    fclose(err);
    if (c.result == 0) {
      EXPECT_EQ(req.by_id, c.by_id) << c.args.back();
    }
  }
}

}  // namespace
