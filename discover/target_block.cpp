// Target file blocks: cutting a target list into pieces and putting it together.
#include "discover/target_block.h"

#include <cctype>
#include <set>

namespace {

// Cuts a list into consecutive pieces, lets one agent's block be read or replaced, and joins the
// pieces again. split_target_file goes line by line and keeps the raw bytes of each line, so that
// joining an unedited split gives back the input. An empty agent name marks text outside blocks,
// which is why a begin marker without a name is refused. The lookups compare names through
// agent_key and rely on the split's rule of one block per agent.
bool block_starts_with(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// A line without its line end (LF, or CR LF).
std::string_view block_body(std::string_view line) {
  // The line must still have its LF, since one byte is removed without a look. "ab\r\n" gives
  // "ab"; a lone "\n" is empty by now, and the test below keeps back() off an empty view.
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Appends `line` (with its newline) to the last piece of `agent`, starting a
// new piece when the last one belongs to another.
void block_append(TargetFile* file, const std::string& agent, std::string_view line) {
  if (file->pieces.empty() || file->pieces.back().agent != agent) {
    file->pieces.push_back({agent, ""});
  }
  file->pieces.back().text += line;
}

}  // namespace

std::string agent_key(std::string_view agent) {
  std::string out(agent);
  // Through unsigned char, because tolower is undefined for the negative values that bytes from
  // 0x80 up have where char is signed.
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

bool same_agent(std::string_view a, std::string_view b) { return agent_key(a) == agent_key(b); }

int split_target_file(std::string_view text, TargetFile* out, std::string* error) {
  *out = TargetFile{};
  std::set<std::string> seen;
  std::string open;  // the agent whose block is open
  size_t open_line = 0;
  size_t line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    // Bytes after the last newline are not looked at as a marker. An end marker without its
    // newline therefore leaves its block open, and the check after the loop refuses the file.
    if (nl == std::string_view::npos) {
      out->tail = std::string(text.substr(pos));
      break;
    }
    const std::string_view line = text.substr(pos, nl + 1 - pos);
    const std::string_view body = block_body(line);
    pos = nl + 1;
    // The body is two bytes shorter than the line just when a CR was removed as well. The first
    // line alone decides; later lines with other ends keep their own bytes in the pieces.
    if (line_no++ == 0 && body.size() + 2 == line.size()) out->eol = "\r\n";
    if (block_starts_with(body, kBlockBegin)) {
      const std::string agent(body.substr(std::string_view(kBlockBegin).size()));
      // The first condition that holds names the error, and nullptr lets the block open. The
      // lookup goes by key, so a block for "SW1" after one for "sw1" is a duplicate.
      const char* wrong = !open.empty()                       ? "inside another"
                          : agent.empty()                     ? "without an agent"
                          : seen.count(agent_key(agent)) != 0 ? "a second time for its agent"
                                                              : nullptr;
      if (wrong != nullptr) {
        *error = "line " + std::to_string(line_no) + ": a kelpdiscover block begins " + wrong;
        return -1;
      }
      open = agent;
      open_line = line_no;
      seen.insert(agent_key(agent));
      out->pieces.push_back({agent, std::string(line)});
      continue;
    }
    if (block_starts_with(body, kBlockEnd)) {
      // The test for an open block comes first: an end marker without a name would otherwise equal
      // the empty `open` and pass.
      if (open.empty() || !same_agent(body.substr(std::string_view(kBlockEnd).size()), open)) {
        *error =
            "line " + std::to_string(line_no) + ": a kelpdiscover block ends that did not begin";
        return -1;
      }
      // The end marker is appended before `open` is cleared, or it would land in a piece of
      // outside text.
      block_append(out, open, line);
      open.clear();
      continue;
    }
    block_append(out, open, line);
  }
  if (!open.empty()) {
    *error =
        "line " + std::to_string(open_line) + ": the kelpdiscover block begun here is not closed";
    return -1;
  }
  return 0;
}

std::string join_target_file(const TargetFile& file) {
  std::string out;
  for (const TargetFile::Piece& p : file.pieces) out += p.text;
  out += file.tail;
  return out;
}

std::string block_agent(const TargetFile& file, const std::string& agent) {
  for (const TargetFile::Piece& p : file.pieces) {
    if (!p.agent.empty() && same_agent(p.agent, agent)) return p.agent;
  }
  return agent;
}

std::vector<std::string> block_lines(const TargetFile& file, const std::string& agent) {
  std::vector<std::string> out;
  for (const TargetFile::Piece& p : file.pieces) {
    if (p.agent.empty() || !same_agent(p.agent, agent)) continue;
    // Relies on the text being whole lines with a marker first and last. From begin, A, B, end the
    // loop collects A, B, end, and the pop below leaves A and B.
    size_t pos = p.text.find('\n') + 1;  // after the begin marker
    for (size_t nl; (nl = p.text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      out.push_back(std::string(block_body(std::string_view(p.text).substr(pos, nl + 1 - pos))));
    }
    if (!out.empty()) out.pop_back();  // the end marker
  }
  return out;
}

std::string render_block(const std::string& agent, const std::vector<std::string>& lines,
                         const std::string& eol) {
  std::string out = kBlockBegin + agent + eol;
  for (const std::string& line : lines) out += line + eol;
  out += kBlockEnd + agent + eol;
  return out;
}

void set_block(TargetFile* file, const std::string& agent, const std::string& block) {
  for (TargetFile::Piece& p : file->pieces) {
    if (!p.agent.empty() && same_agent(p.agent, agent)) {
      // The name takes the new spelling together with the text, so that block_agent goes on
      // reporting what the markers say.
      p.agent = agent;
      p.text = block;
      return;
    }
  }
  file->pieces.push_back({agent, block});
}
