// Tests of the asynchronous engine's round plan: packing targets into requests
// by agent, taking an erroneous answer apart, and the per-agent send and dead decisions.
#include "poller/async_plan.h"

#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <string>
#include <vector>

namespace {

using Positions = std::vector<size_t>;

// The defaults let a case vary one field at a time, so two keys that land in different plans
// differ only in the field under test.
AgentKey key(const char* host, const char* community = "public", int port = 161,
             int version = 2) {
  return AgentKey{host, community, port, version};
}

// Agents come out in the order of their first target, and requests hold positions in keys, not the
// keys themselves. Agent "a" has targets 0, 2, 3 and 6, which a limit of 2 packs as {0, 2} and {3,
// 6}; the targets of "b" in between do not break up its requests.
TEST(PlanRequests, GroupsByAgentInOrderAndPacksUpToTheLimit) {
  const std::vector<AgentKey> keys = {
      key("a"), key("b"), key("a"), key("a"), key("a", "private"), key("b"), key("a"),
      key("a", "public", 1161), key("a", "public", 161, 1)};
  const std::vector<AgentPlan> plan = plan_requests(keys, 2);
  ASSERT_EQ(plan.size(), 5u) << "host, community, port and version each make an agent";
  EXPECT_EQ(plan[0].first, 0u);
  EXPECT_EQ(plan[0].requests, (std::vector<Positions>{{0, 2}, {3, 6}}));
  EXPECT_EQ(plan[1].first, 1u);
  EXPECT_EQ(plan[1].requests, (std::vector<Positions>{{1, 5}}));
  EXPECT_EQ(plan[2].requests, (std::vector<Positions>{{4}}));
  EXPECT_EQ(plan[3].requests, (std::vector<Positions>{{7}}));
  EXPECT_EQ(plan[4].requests, (std::vector<Positions>{{8}}));
}

// The profile travels in the community field, and host, port and version are equal in all five
// keys, so that string alone must separate the agents. The limit of 8 is never reached, which
// leaves one request per agent.
TEST(PlanRequests, AnSnmpv3ProfileIsAnAgentOfItsOwn) {
  const std::vector<AgentKey> keys = {key("a"), key("a", "v3:core"), key("a", "v3:edge"),
                                      key("a", "v3:core"), key("a")};
  const std::vector<AgentPlan> plan = plan_requests(keys, 8);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].requests, (std::vector<Positions>{{0, 4}}));
  EXPECT_EQ(plan[1].requests, (std::vector<Positions>{{1, 3}}));
  EXPECT_EQ(plan[2].requests, (std::vector<Positions>{{2}}));
}

TEST(PlanRequests, EdgesOfTheLimit) {
  const struct {
    size_t targets;
    size_t max_oids;
    std::vector<size_t> sizes;
  } cases[] = {
      {0, 5, {}},         {1, 5, {1}},       {5, 5, {5}},    {6, 5, {5, 1}},
      {7, 1, {1, 1, 1, 1, 1, 1, 1}},         {3, 0, {1, 1, 1}},  // 0 counts as 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.targets << " targets, " << c.max_oids << " per request");
    const std::vector<AgentKey> keys(c.targets, key("h"));
    const std::vector<AgentPlan> plan = plan_requests(keys, c.max_oids);
    std::vector<size_t> sizes;
    // Runs on across requests and agents, so a position that is skipped, repeated or out of order
    // fails at the first place it differs.
    size_t next = 0;
    for (const AgentPlan& a : plan) {
      for (const Positions& r : a.requests) {
        sizes.push_back(r.size());
        for (size_t p : r) EXPECT_EQ(p, next++) << "every target once, in order";
      }
    }
    EXPECT_EQ(sizes, c.sizes);
  }
}

// errindex counts from 1 while bad counts from 0, so index 5 of 5 gives bad 4. Only an index from
// 1 to count can drop a single target; otherwise the request is split. A request of one target can
// be neither split nor reduced, so its error is final.
TEST(DecideAnswer, ErrorsAreTheirTargetsOnly) {
  const struct {
    long errstat;
    long errindex;
    size_t count;
    AnswerAction action;
    size_t bad;
  } cases[] = {
      {SNMP_ERR_NOERROR, 0, 5, AnswerAction::kEvaluate, 0},
      {SNMP_ERR_TOOBIG, 0, 5, AnswerAction::kSplit, 0},
      {SNMP_ERR_TOOBIG, 3, 5, AnswerAction::kSplit, 0},      // tooBig names no variable
      {SNMP_ERR_TOOBIG, 0, 1, AnswerAction::kFailAll, 0},    // one OID too big: its error
      {SNMP_ERR_NOSUCHNAME, 1, 5, AnswerAction::kDropOne, 0},  // v1: the index names it
      {SNMP_ERR_NOSUCHNAME, 5, 5, AnswerAction::kDropOne, 4},
      {SNMP_ERR_GENERR, 2, 3, AnswerAction::kDropOne, 1},
      {SNMP_ERR_GENERR, 0, 3, AnswerAction::kSplit, 0},      // no index: halves find it
      {SNMP_ERR_GENERR, 4, 3, AnswerAction::kSplit, 0},      // index past the end
      {SNMP_ERR_GENERR, -1, 3, AnswerAction::kSplit, 0},
      {SNMP_ERR_NOSUCHNAME, 1, 1, AnswerAction::kFailAll, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "errstat " << c.errstat << " index " << c.errindex
                                    << " of " << c.count);
    const AnswerDecision d = decide_answer(c.errstat, c.errindex, c.count);
    EXPECT_EQ(d.action, c.action);
    // bad has a meaning only for kDropOne; the 0 in the other rows is a filler and is not
    // compared.
    if (c.action == AnswerAction::kDropOne) {
      EXPECT_EQ(d.bad, c.bad);
    }
  }
}

TEST(SplitRequest, HalvesAndTheRequestWithoutOne) {
  Positions first, second;
  // An odd count puts the extra target in the second half: five become two and three. The later
  // call reuses both vectors while they still hold these values, so split_request must replace
  // their contents.
  split_request({4, 5, 6, 7, 8}, &first, &second);
  EXPECT_EQ(first, (Positions{4, 5}));
  EXPECT_EQ(second, (Positions{6, 7, 8}));
  split_request({1, 2}, &first, &second);
  EXPECT_EQ(first, (Positions{1}));
  EXPECT_EQ(second, (Positions{2}));
  // The second argument is an index into the request, not a target's position: index 0 of {4, 5,
  // 6} removes target 4. This is the same 0-based form as the bad value of decide_answer.
  EXPECT_EQ(without_position({4, 5, 6}, 0), (Positions{5, 6}));
  EXPECT_EQ(without_position({4, 5, 6}, 2), (Positions{4, 5}));
  EXPECT_EQ(without_position({4}, 0), (Positions{}));
}

// A tooBig answer split down to requests that fit: every target ends in exactly
// one request that is answered, none is lost or sent twice.
TEST(SplitRequest, RepeatedTooBigEndsWithEveryTargetOnce) {
  const size_t fits = 3;  // the agent answers requests of up to three OIDs
  std::vector<Positions> queue = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  std::vector<int> answered(11, 0);
  int sent = 0;
  while (!queue.empty()) {
    Positions r = queue.back();
    queue.pop_back();
    ++sent;
    // Stands in for the agent: more than three OIDs is answered with tooBig, anything smaller
    // without an error.
    const AnswerDecision d =
        decide_answer(r.size() > fits ? SNMP_ERR_TOOBIG : SNMP_ERR_NOERROR, 0, r.size());
    if (d.action == AnswerAction::kEvaluate) {
      for (size_t p : r) answered[p]++;
      continue;
    }
    // The loop ends because only requests of four or more get here, and both halves of such a
    // request are shorter than it and not empty.
    ASSERT_EQ(d.action, AnswerAction::kSplit);
    Positions a, b;
    split_request(r, &a, &b);
    // The queue is taken from the back, so pushing the second half first makes the first half go
    // out next and keeps the targets in order.
    queue.push_back(b);
    queue.push_back(a);
  }
  EXPECT_EQ(answered, std::vector<int>(11, 1));
  EXPECT_EQ(sent, 7);  // 11 -> 5 + 6 -> (2 + 3) + (3 + 3)
}

// The cases fix the order of the checks. A dead agent with pending requests fails them before any
// limit is looked at; with nothing pending the agent waits or is done, whatever the total; only
// then do its own limit and, last, the limit for all agents count.
TEST(NextAgentStep, LimitsAndTheDeadDecision) {
  const struct {
    const char* name;
    // The three numbers are, in order, requests pending, requests in flight and whether the agent
    // is dead.
    AgentLoad load;
    // Requests in flight over all agents, this one included.
    size_t total;
    AgentStep step;
  } cases[] = {
      {"pending, room", {3, 0, 0}, 0, AgentStep::kSend},
      {"pending, below both limits", {3, 1, 0}, 7, AgentStep::kSend},
      {"at its own limit", {3, 2, 0}, 2, AgentStep::kWait},
      {"at the limit in all", {3, 0, 0}, 8, AgentStep::kWaitForAll},
      {"at both limits: its own first", {3, 2, 0}, 8, AgentStep::kWait},
      {"nothing pending at the limit in all", {0, 1, 0}, 8, AgentStep::kWait},
      {"nothing pending, one in flight", {0, 1, 0}, 1, AgentStep::kWait},
      {"nothing left", {0, 0, 0}, 5, AgentStep::kDone},
      {"dead with pending requests", {2, 1, 1}, 1, AgentStep::kFailPending},
      {"dead, pending, nothing in flight", {2, 0, 1}, 0, AgentStep::kFailPending},
      {"dead, waiting for its last answers", {0, 1, 1}, 1, AgentStep::kWait},
      {"dead and done", {0, 0, 1}, 0, AgentStep::kDone},
  };
  for (const auto& c : cases) {
    // The limits are 2 in flight for one agent and 8 for all together, so a total of 7 still
    // leaves room for one more and 8 does not.
    EXPECT_EQ(next_agent_step(c.load, c.total, 2, 8), c.step) << c.name;
  }
  // Two in flight under a limit of 4 leaves room to send, so the change to kFailPending below can
  // come only from the timeout.
  AgentLoad agent{4, 2, 0};
  EXPECT_EQ(next_agent_step(agent, 2, 4, 8), AgentStep::kSend);
  note_agent_timeout(&agent);
  EXPECT_EQ(next_agent_step(agent, 2, 4, 8), AgentStep::kFailPending)
      << "a timeout stops the agent's remaining requests this round";
}

// Which timeouts give an agent up for the round: only one that has not answered
// yet (a dead agent stays cheap); an agent that answered lost that request only.
TEST(NoteAgentTimeout, AnAgentThatAnsweredIsNotDead) {
  const struct {
    const char* name;
    int answers_before;  // answers before the timeouts
    int timeouts;
    int answers_after;
    AgentStep step;  // with 3 pending, 0 in flight
  } cases[] = {
      {"no answer, one timeout", 0, 1, 0, AgentStep::kFailPending},
      {"no answer, an answer after its timeout", 0, 1, 1, AgentStep::kFailPending},
      {"answered, then one timeout", 1, 1, 0, AgentStep::kSend},
      {"answered, then every try of three requests lost", 1, 3, 0, AgentStep::kSend},
      {"answered before and after a timeout", 2, 1, 1, AgentStep::kSend},
      {"answers only", 3, 0, 0, AgentStep::kSend},
  };
  for (const auto& c : cases) {
    AgentLoad agent{3, 0, 0};
    // The order of these three loops is what the cases test; counting all answers before the
    // timeouts would make the late answer save the agent.
    for (int k = 0; k < c.answers_before; ++k) note_agent_answer(&agent);
    for (int k = 0; k < c.timeouts; ++k) note_agent_timeout(&agent);
    for (int k = 0; k < c.answers_after; ++k) note_agent_answer(&agent);
    // With nothing in flight, neither limit can hold the agent back, so the step shows only
    // whether it is dead.
    EXPECT_EQ(next_agent_step(agent, 0, 2, 8), c.step) << c.name;
  }
}

}  // namespace
