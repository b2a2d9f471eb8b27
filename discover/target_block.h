// Target file blocks: the part of a target list that kelpdiscover owns for one
// agent, between the comment lines "# kelpdiscover begin AGENT" and
// "# kelpdiscover end AGENT". Everything outside the blocks (lines written by
// hand, a last line without its newline) is kept byte for byte. Agent names
// are compared without regard to ASCII letter case, as the inventory's
// `agent` column compares them; a list with CR LF line ends is read as one with LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr const char* kBlockBegin = "# kelpdiscover begin ";
constexpr const char* kBlockEnd = "# kelpdiscover end ";

// A target file cut into pieces: text outside blocks and agents' blocks.
struct TargetFile {
  struct Piece {
    std::string agent;  // "" for text outside any block
    std::string text;   // the bytes, markers included for a block
  };
  std::vector<Piece> pieces;
  std::string tail;        // a last line without its newline, kept last
  std::string eol = "\n";  // "\r\n" when the first line of the file ends so
};

// An agent name in ASCII lower case: names with equal keys are one agent.
std::string agent_key(std::string_view agent);

// Whether two agent names are the same agent: equal but for ASCII letter case.
bool same_agent(std::string_view a, std::string_view b);

// Cuts `text` into pieces; a marker line may end with CR LF. Returns 0, or -1
// with *error (naming the line) when a block is not closed, an end marker has
// no begin, or an agent has two blocks.
int split_target_file(std::string_view text, TargetFile* out, std::string* error);

// The whole file again.
std::string join_target_file(const TargetFile& file);

// The name of `agent`'s block as the file spells it; `agent` when it has none.
std::string block_agent(const TargetFile& file, const std::string& agent);

// The lines of `agent`'s block without the markers and line ends (none when it
// has no block).
std::vector<std::string> block_lines(const TargetFile& file, const std::string& agent);

// The block of `agent` holding `lines`, markers included, each line ended by `eol`.
std::string render_block(const std::string& agent, const std::vector<std::string>& lines,
                         const std::string& eol = "\n");

// Replaces the block of `agent` (whatever the letter case of its old name), or
// adds it after the last piece (before a last line without its newline).
void set_block(TargetFile* file, const std::string& agent, const std::string& block);
