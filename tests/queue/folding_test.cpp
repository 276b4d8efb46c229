// Sequences of enqueues and flush steps, each compared whole against the resulting worklog and
// queue rows. Issues: A = 100/A-1, B = 200/B-2, C = 300/C-3; "J1" is a worklog Jira already has.

#include "cache/queue.hpp"
#include "cache/worklogs.hpp"
#include "queue/queue_fixture.hpp"

#include <functional>

namespace kolvex::cache::testing {
namespace {

using Rows = std::vector<std::string>;

// One step held as data: nothing runs until the test calls run with its own store. When error is
// set, the test checks the message and goes on to the next step, so an expected id on the same
// step would not be looked at.
struct Step {
    std::string label;
    std::function<StoreResult<std::string>(Db&)> run;
    std::optional<std::string> returns {}; // the id an enqueue gives back
    std::optional<std::string> error {}; // the error the step must fail with

    // The && lets this be called on the temporary that a step function returns. The changed step
    // goes back by value, so the table holds no reference to a temporary that has ended.
    Step fails(std::string message) &&
    {
        error = std::move(message);
        return std::move(*this);
    }
    // Fits create and move, whose closures pass an id through. The other steps succeed with an
    // empty string, which would not match an id given here.
    Step gives(std::string id) &&
    {
        returns = std::move(id);
        return std::move(*this);
    }
};

// Gives operations without a value the same result type as the enqueues that return an id, so one
// loop can run both. An error keeps its message, which the test compares in full.
StoreResult<std::string> done(StoreResult<void> result)
{
    if (result.is_error())
        return make_error(result.release_error());
    return std::string {};
}

// Stores one worklog in issue 100/A-1 as a fetched one, so it has no client id (c=- in the dump)
// and nothing is queued. The defaults are spelt out again in J1_FETCHED, so the two must change
// together.
Step seed(std::string id, std::int64_t start = 1000, std::int64_t duration = 60, std::string comment = "fetched")
{
    // Captures by value because the closure runs after this function has returned and its
    // parameters are gone. The other steps do the same.
    return { "seed " + id, [=](Db& db) {
                WorklogUpsert item { id, "100", "A-1", "me", comment, start, duration };
                return done(replace_synced_worklogs_for_issue(db, "100", std::span(&item, 1), Prune::No));
            } };
}

// The first create in an empty store gives tmp_1. The enqueue already returns an id, so done is
// not needed. The defaults show as @1000+60 'hi' in the expected rows.
Step create(std::int64_t start = 1000, std::int64_t duration = 60, std::string comment = "hi")
{
    return { "create", [=](Db& db) { return enqueue_create(db, "me", "100", "A-1", start, duration, comment); } };
}

// An empty start leaves the stored one alone: on a worklog at @1000+60, a duration of 90 gives
// @1000+90. The queued update of a synced worklog then shows @-+90, while a create that takes in
// the edit keeps its 1000. A worklog moved to B needs issue "200".
Step update(std::string id, std::optional<std::int64_t> start, std::int64_t duration, std::string comment,
    std::string issue = "100")
{
    return { "update " + id, [=](Db& db) { return done(enqueue_update(db, issue, id, start, duration, comment)); } };
}

// What remains depends on what was sent: a create that was not yet claimed vanishes with its
// worklog, while a synced worklog stays as pending_delete with a delete row queued.
Step remove(std::string id, std::string issue = "100")
{
    return { "delete " + id, [=](Db& db) { return done(enqueue_delete(db, issue, id)); } };
}

struct Issue {
    std::string id, key;
};
Issue const A { "100", "A-1" }, B { "200", "B-2" }, C { "300", "C-3" };

// Unqualified move is this step; std::move in the table is the usual cast. The returned id is that
// of the worklog in its new issue: a fresh local id when the source was synced or already sent,
// the same id when a waiting create or move is retargeted.
Step move(std::string id, Issue from, Issue to, std::int64_t start, std::int64_t duration, std::string comment)
{
    return { "move " + id + " to " + to.key, [=](Db& db) {
                return enqueue_move(db, "me", from.id, id, from.key, to.id, to.key, start, duration, comment);
            } };
}

// Claims a row as a flush does before sending it. The number is the one after # in the queue dump;
// a row that takes in a later edit keeps its number.
Step in_flight(std::int64_t queue_id)
{
    return { "in flight #" + std::to_string(queue_id),
        [=](Db& db) -> StoreResult<std::string> {
            auto claimed = set_pending_in_flight(db, queue_id);
            if (claimed.is_error())
                return make_error(claimed.release_error());
            // A row that is gone or already claimed gives an empty value, not an error. Turning it
            // into one stops a case that names the wrong row, which would otherwise run on with
            // nothing in flight.
            if (!claimed.value())
                return make_error(StoreError { 0, "row not queued" });
            return std::string {};
        } };
}

// Puts a claimed row back in the queue with one more attempt. The dump does not print attempts,
// but later steps show the difference: an edit of a create that was put back becomes row #2 and
// leaves #1 at @1000+60 'hi'.
Step put_back(std::int64_t queue_id)
{
    return { "put back #" + std::to_string(queue_id), [=](Db& db) { return done(requeue_offline(db, queue_id)); } };
}

// Drops the queue row and leaves the worklog alone, so the cases run it after reconcile or synced,
// which settle the worklog's id and state.
Step finish(std::int64_t queue_id)
{
    return { "finish #" + std::to_string(queue_id), [=](Db& db) { return done(delete_pending(db, queue_id)); } };
}

// Plays the answer to a sent create or move. With "tmp_1" and "555" the worklog row becomes 555
// but keeps c=tmp_1, and queue rows that named tmp_1 in w or l now name 555. Their keys stay as
// they were, such as tmp_1:update:1. After a move to B the issue must be passed, because the
// default is A.
Step reconcile(std::string local, std::string jira, Issue issue = A)
{
    return { "reconcile " + local + " as " + jira,
        [=](Db& db) { return done(reconcile_create(db, local, jira, issue.id, issue.key)); } };
}

// Plays the success of a sent edit, while its row is still in flight. That row does not hold the
// worklog back, but a later queued edit or delete does, and the state then stays pending_update or
// pending_delete.
Step synced(std::string id)
{
    return { "synced " + id, [=](Db& db) { return done(mark_worklog_synced(db, id)); } };
}

// Removes the worklog but not its queue rows, so a case can reconcile a local id that has no
// worklog row.
Step gone(std::string id)
{
    return { "hard delete " + id, [=](Db& db) { return done(hard_delete_worklog(db, id)); } };
}

// The settings "wl_temp_seq" and "wl_op_seq" after the sequence; none means the key is absent.
struct Counters {
    std::optional<std::string> temp_seq;
    // The number that ends the last update, delete or move key drawn. Creates use a fixed 0, and
    // an edit folded into a waiting row keeps that row's key, so neither moves this counter.
    std::optional<std::string> op_seq;
};

// A row put in a state the operations never leave behind (a store written by an older version).
Step raw(std::string sql)
{
    // A statement without WHERE touches every row of its table, so the cases use one while that
    // table holds a single row.
    return { "sql " + sql, [=](Db& db) {
                auto guard = db.lock();
                return done(guard.exec(sql));
            } };
}

// The steps run in order on an empty store, and both row lists must match in full, so a surplus
// row fails too. Leaving counters out skips the check, while Counters with two empty values
// demands that both keys are absent.
struct Case {
    std::string name;
    std::vector<Step> steps;
    // Ordered by id as text, so "555" comes before "J1" and "J1" before "tmp_1".
    Rows worklogs;
    Rows queue;
    std::optional<Counters> counters {}; // checked when given
};

// Rows of the table that recur.
std::string const J1_FETCHED = "J1 c=- 100/A-1 @1000+60 'fetched' ";
// Stops before the @, so a case appends start, duration, comment and status. The w=- means that
// Jira has not given the worklog an id yet.
std::string const CREATE_1 = "#1 create tmp_1:create:0 i=100/A-1 w=- l=tmp_1 n=-/- o=- ";

// A waiting row can be changed until it has been sent; after that, later work queues behind it.
// One case traced: create() makes worklog tmp_1 and row #1, and in_flight(1) claims it. The edit
// to 2000+120 can no longer fold in, so it becomes #2 with key tmp_1:update:1. reconcile renames
// the worklog to 555 and points #2 at it, and finish(1) removes #1. Left are worklog 555 as
// pending_update and #2, aimed at the id Jira knows.
std::vector<Case> cases()
{
    // Row number and key number together tell how a change was stored. An edit then a delete of J1
    // ends as #2 with J1:delete:2: the edit's row went and a new one came. Deleting a moved
    // worklog ends as #1 with J1:delete:2: the move's row kept its place and took a new key, while
    // J1 stays pending_delete because Jira still has it. Rows are compared as text, so spaces
    // count.
    return {
        // --- The folding of the queue as it stands ------------------------------------------------
        { "first create takes tmp_1 and the :create:0 key", { create().gives("tmp_1") },
            { "tmp_1 c=tmp_1 100/A-1 @1000+60 'hi' pending_create" }, { CREATE_1 + "@1000+60 'hi' queued" },
            Counters { "1", std::nullopt } },
        { "an edit before any flush changes the queued create",
            { create(), update("tmp_1", 2000, 120, "edit") },
            { "tmp_1 c=tmp_1 100/A-1 @2000+120 'edit' pending_create" }, { CREATE_1 + "@2000+120 'edit' queued" },
            Counters { "1", std::nullopt } },
        { "a delete before any flush leaves nothing", { create(), remove("tmp_1") }, {}, {}, Counters { "1", std::nullopt } },
        { "two edits of a synced worklog fold into one update",
            { seed("J1"), update("J1", 2000, 120, "one"), update("J1", 3000, 180, "two") },
            { "J1 c=- 100/A-1 @3000+180 'two' pending_update" },
            { "#1 update J1:update:1 i=100/- w=J1 l=J1 n=-/- o=- @3000+180 'two' queued" }, Counters { std::nullopt, "1" } },
        { "an edit then two deletes queue one delete",
            { seed("J1"), update("J1", 2000, 120, "one"), remove("J1"), remove("J1") },
            { "J1 c=- 100/A-1 @2000+120 'one' pending_delete" },
            { "#2 delete J1:delete:2 i=100/- w=J1 l=J1 n=-/- o=- @-+- - queued" }, Counters { std::nullopt, "2" } },
        { "a move of a synced worklog makes a new local worklog",
            { seed("J1"), move("J1", A, B, 3000, 90, "moved").gives("tmp_1") },
            { J1_FETCHED + "pending_delete", "tmp_1 c=tmp_1 200/B-2 @3000+90 'moved' pending_create" },
            { "#1 move tmp_1:move:1 i=100/- w=J1 l=tmp_1 n=200/B-2 o=A-1 @3000+90 'moved' queued" }, Counters { "1", "1" } },
        { "a move of a never-synced worklog retargets its create",
            { create(), move("tmp_1", A, B, 2000, 60, "m").gives("tmp_1") },
            { "tmp_1 c=tmp_1 200/B-2 @2000+60 'm' pending_create" },
            { "#1 create tmp_1:create:0 i=200/B-2 w=- l=tmp_1 n=-/- o=- @2000+60 'm' queued" }, Counters { "1", std::nullopt } },
        { "a move drops the queued edit of the worklog it leaves",
            { seed("J1"), update("J1", 2000, 120, "one"), move("J1", A, B, 3000, 90, "moved").gives("tmp_1") },
            { "J1 c=- 100/A-1 @2000+120 'one' pending_delete",
                "tmp_1 c=tmp_1 200/B-2 @3000+90 'moved' pending_create" },
            { "#2 move tmp_1:move:2 i=100/- w=J1 l=tmp_1 n=200/B-2 o=A-1 @3000+90 'moved' queued" }, Counters { "1", "2" } },
        { "an edit of a worklog the store does not hold is queued as for a synced one",
            { update("J9", 2000, 120, "x") }, {},
            { "#1 update J9:update:1 i=100/- w=J9 l=J9 n=-/- o=- @2000+120 'x' queued" }, Counters { std::nullopt, "1" } },
        { "an edit while the previous edit is in flight is queued after it",
            { seed("J1"), update("J1", 2000, 120, "one"), in_flight(1), update("J1", 3000, 180, "two") },
            { "J1 c=- 100/A-1 @3000+180 'two' pending_update" },
            { "#1 update J1:update:1 i=100/- w=J1 l=J1 n=-/- o=- @2000+120 'one' in_flight",
                "#2 update J1:update:2 i=100/- w=J1 l=J1 n=-/- o=- @3000+180 'two' queued" },
            Counters { std::nullopt, "2" } },
        { "an edit without a start keeps the stored one",
            { seed("J1"), update("J1", std::nullopt, 90, "c") }, { "J1 c=- 100/A-1 @1000+90 'c' pending_update" },
            { "#1 update J1:update:1 i=100/- w=J1 l=J1 n=-/- o=- @-+90 'c' queued" } },
        { "an edit without a start keeps the queued create's start",
            { create(), update("tmp_1", std::nullopt, 90, "c") }, { "tmp_1 c=tmp_1 100/A-1 @1000+90 'c' pending_create" },
            { CREATE_1 + "@1000+90 'c' queued" } },

        // --- An edit, delete or move of a worklog whose queued entry is a move -------------------
        { "an edit of a moved worklog folds into the move",
            { seed("J1"), move("J1", A, B, 3000, 90, "moved"), update("tmp_1", 4000, 30, "later", "200") },
            { J1_FETCHED + "pending_delete", "tmp_1 c=tmp_1 200/B-2 @4000+30 'later' pending_create" },
            { "#1 move tmp_1:move:1 i=100/- w=J1 l=tmp_1 n=200/B-2 o=A-1 @4000+30 'later' queued" }, Counters { "1", "1" } },
        { "a second move retargets the queued move",
            { seed("J1"), move("J1", A, B, 3000, 90, "moved"), move("tmp_1", B, C, 5000, 45, "again").gives("tmp_1") },
            { J1_FETCHED + "pending_delete", "tmp_1 c=tmp_1 300/C-3 @5000+45 'again' pending_create" },
            { "#1 move tmp_1:move:1 i=100/- w=J1 l=tmp_1 n=300/C-3 o=A-1 @5000+45 'again' queued" }, Counters { "1", "1" } },
        { "a delete of a moved worklog becomes the delete of its source",
            { seed("J1"), move("J1", A, B, 3000, 90, "moved"), remove("tmp_1", "200") }, { J1_FETCHED + "pending_delete" },
            { "#1 delete J1:delete:2 i=100/- w=J1 l=J1 n=-/- o=- @-+- - queued" }, Counters { "1", "2" } },
        { "an edit of a moved worklog whose move is in flight is queued after it and re-pointed",
            { seed("J1"), move("J1", A, B, 3000, 90, "moved"), in_flight(1), update("tmp_1", 4000, 30, "later", "200"),
                reconcile("tmp_1", "777", B) },
            { "777 c=tmp_1 200/B-2 @4000+30 'later' pending_update", J1_FETCHED + "pending_delete" },
            { "#1 move tmp_1:move:1 i=100/- w=J1 l=777 n=200/B-2 o=A-1 @3000+90 'moved' in_flight",
                "#2 update tmp_1:update:2 i=200/- w=777 l=777 n=-/- o=- @4000+30 'later' queued" },
            Counters { "1", "2" } },

        // --- A change while the worklog's create is in flight -------------------------------------
        { "an edit while the create is in flight is queued on the local id",
            { create(), in_flight(1), update("tmp_1", 2000, 120, "edit") },
            { "tmp_1 c=tmp_1 100/A-1 @2000+120 'edit' pending_create" },
            { CREATE_1 + "@1000+60 'hi' in_flight",
                "#2 update tmp_1:update:1 i=100/- w=tmp_1 l=tmp_1 n=-/- o=- @2000+120 'edit' queued" },
            Counters { "1", "1" } },
        { "the create's reconciliation re-points the edit and leaves the row pending",
            { create(), in_flight(1), update("tmp_1", 2000, 120, "edit"), reconcile("tmp_1", "555"), finish(1) },
            { "555 c=tmp_1 100/A-1 @2000+120 'edit' pending_update" },
            { "#2 update tmp_1:update:1 i=100/- w=555 l=555 n=-/- o=- @2000+120 'edit' queued" } },
        { "a second edit during the create's flight folds into the first",
            { create(), in_flight(1), update("tmp_1", 2000, 120, "one"), update("tmp_1", 3000, 180, "two") },
            { "tmp_1 c=tmp_1 100/A-1 @3000+180 'two' pending_create" },
            { CREATE_1 + "@1000+60 'hi' in_flight",
                "#2 update tmp_1:update:1 i=100/- w=tmp_1 l=tmp_1 n=-/- o=- @3000+180 'two' queued" },
            Counters { "1", "1" } },
        { "a delete while the create is in flight keeps the row hidden until Jira deletes it",
            { create(), in_flight(1), remove("tmp_1"), reconcile("tmp_1", "555"), finish(1) },
            { "555 c=tmp_1 100/A-1 @1000+60 'hi' pending_delete" },
            { "#2 delete tmp_1:delete:1 i=100/- w=555 l=555 n=-/- o=- @-+- - queued" } },
        { "a move while the create is in flight queues a move of the local id",
            { create(), in_flight(1), move("tmp_1", A, B, 2000, 60, "m").gives("tmp_2") },
            { "tmp_1 c=tmp_1 100/A-1 @1000+60 'hi' pending_delete", "tmp_2 c=tmp_2 200/B-2 @2000+60 'm' pending_create" },
            { CREATE_1 + "@1000+60 'hi' in_flight",
                "#2 move tmp_2:move:1 i=100/- w=tmp_1 l=tmp_2 n=200/B-2 o=A-1 @2000+60 'm' queued" },
            Counters { "2", "1" } },
        { "the create's reconciliation re-points the queued move's source",
            { create(), in_flight(1), move("tmp_1", A, B, 2000, 60, "m"), reconcile("tmp_1", "555"), finish(1) },
            { "555 c=tmp_1 100/A-1 @1000+60 'hi' pending_delete", "tmp_2 c=tmp_2 200/B-2 @2000+60 'm' pending_create" },
            { "#2 move tmp_2:move:1 i=100/- w=555 l=tmp_2 n=200/B-2 o=A-1 @2000+60 'm' queued" } },
        { "an edit after the create was put back folds into the later edit; a delete then drops all",
            { create(), in_flight(1), update("tmp_1", 2000, 120, "one"), put_back(1), update("tmp_1", 3000, 180, "two") },
            { "tmp_1 c=tmp_1 100/A-1 @3000+180 'two' pending_create" },
            { CREATE_1 + "@1000+60 'hi' queued",
                "#2 update tmp_1:update:1 i=100/- w=tmp_1 l=tmp_1 n=-/- o=- @3000+180 'two' queued" } },
        // A create put back after it was sent may be in Jira already (its answer lost): it keeps
        // its values for the retry's duplicate check, and later work queues behind it.
        { "a delete after the create was put back is queued behind the create",
            { create(), in_flight(1), update("tmp_1", 2000, 120, "one"), put_back(1), remove("tmp_1") },
            { "tmp_1 c=tmp_1 100/A-1 @2000+120 'one' pending_delete" },
            { CREATE_1 + "@1000+60 'hi' queued",
                "#3 delete tmp_1:delete:2 i=100/- w=tmp_1 l=tmp_1 n=-/- o=- @-+- - queued" },
            Counters { "1", "2" } },
        { "an edit after the create was put back is queued behind it, not folded into it",
            { create(), in_flight(1), put_back(1), update("tmp_1", 2000, 120, "one") },
            { "tmp_1 c=tmp_1 100/A-1 @2000+120 'one' pending_create" },
            { CREATE_1 + "@1000+60 'hi' queued",
                "#2 update tmp_1:update:1 i=100/- w=tmp_1 l=tmp_1 n=-/- o=- @2000+120 'one' queued" },
            Counters { "1", "1" } },
        { "a move after the create was put back queues a move of the local id",
            { create(), in_flight(1), put_back(1), move("tmp_1", A, B, 2000, 60, "m").gives("tmp_2") },
            { "tmp_1 c=tmp_1 100/A-1 @1000+60 'hi' pending_delete", "tmp_2 c=tmp_2 200/B-2 @2000+60 'm' pending_create" },
            { CREATE_1 + "@1000+60 'hi' queued",
                "#2 move tmp_2:move:1 i=100/- w=tmp_1 l=tmp_2 n=200/B-2 o=A-1 @2000+60 'm' queued" },
            Counters { "2", "1" } },
        { "a delete after the create was put back at start-up is queued behind it",
            { create(), in_flight(1), raw("UPDATE pending_writes SET status = 'queued', attempts = attempts + 1"),
                remove("tmp_1") },
            { "tmp_1 c=tmp_1 100/A-1 @1000+60 'hi' pending_delete" },
            { CREATE_1 + "@1000+60 'hi' queued",
                "#2 delete tmp_1:delete:1 i=100/- w=tmp_1 l=tmp_1 n=-/- o=- @-+- - queued" } },
        { "a create without later work is synced when reconciled",
            { create(), in_flight(1), reconcile("tmp_1", "555"), finish(1) },
            { "555 c=tmp_1 100/A-1 @1000+60 'hi' synced" }, {} },
        { "reconciling a local id without a row still re-points its queue rows",
            { create(), in_flight(1), gone("tmp_1"), reconcile("tmp_1", "555") }, {},
            { "#1 create tmp_1:create:0 i=100/A-1 w=555 l=555 n=-/- o=- @1000+60 'hi' in_flight" } },

        { "a delete while an edit of a queued create is in flight queues the delete behind it",
            { create(), in_flight(1), update("tmp_1", 2000, 120, "one"), put_back(1), in_flight(2), remove("tmp_1") },
            { "tmp_1 c=tmp_1 100/A-1 @2000+120 'one' pending_delete" },
            { CREATE_1 + "@1000+60 'hi' queued",
                "#2 update tmp_1:update:1 i=100/- w=tmp_1 l=tmp_1 n=-/- o=- @2000+120 'one' in_flight",
                "#3 delete tmp_1:delete:2 i=100/- w=tmp_1 l=tmp_1 n=-/- o=- @-+- - queued" },
            Counters { "1", "2" } },
        { "a move under a reconciled local id moves the row under Jira's id",
            { create(), in_flight(1), reconcile("tmp_1", "555"), finish(1),
                move("tmp_1", A, B, 2000, 60, "m").gives("tmp_2") },
            { "555 c=tmp_1 100/A-1 @1000+60 'hi' pending_delete", "tmp_2 c=tmp_2 200/B-2 @2000+60 'm' pending_create" },
            { "#2 move tmp_2:move:1 i=100/- w=555 l=tmp_2 n=200/B-2 o=A-1 @2000+60 'm' queued" } },
        { "a delete of a row marked deleted with nothing queued queues its delete",
            { seed("J1"), raw("UPDATE worklogs SET sync_state = 'pending_delete'"), remove("J1") },
            { J1_FETCHED + "pending_delete" }, { "#1 delete J1:delete:1 i=100/- w=J1 l=J1 n=-/- o=- @-+- - queued" } },

        // --- A row is synced only when nothing for it is queued ------------------------------------
        { "marking synced keeps the row pending while a later edit is queued",
            { seed("J1"), update("J1", 2000, 120, "one"), in_flight(1), update("J1", 3000, 180, "two"), synced("J1"),
                finish(1) },
            { "J1 c=- 100/A-1 @3000+180 'two' pending_update" },
            { "#2 update J1:update:2 i=100/- w=J1 l=J1 n=-/- o=- @3000+180 'two' queued" } },
        { "marking synced keeps the row hidden while a delete is queued",
            { seed("J1"), update("J1", 2000, 120, "one"), in_flight(1), remove("J1"), synced("J1"), finish(1) },
            { "J1 c=- 100/A-1 @2000+120 'one' pending_delete" },
            { "#2 delete J1:delete:2 i=100/- w=J1 l=J1 n=-/- o=- @-+- - queued" } },
        { "the last edit sent makes the row synced",
            { seed("J1"), update("J1", 2000, 120, "one"), in_flight(1), update("J1", 3000, 180, "two"), synced("J1"),
                finish(1), in_flight(2), synced("J1"), finish(2) },
            { "J1 c=- 100/A-1 @3000+180 'two' synced" }, {} },

        // --- A worklog being deleted is not edited or moved ---------------------------------------
        { "an edit or move of a worklog being deleted is refused",
            { seed("J1"), remove("J1"), std::move(update("J1", 2000, 120, "x")).fails("worklog is being deleted"),
                std::move(move("J1", A, B, 2000, 60, "m")).fails("worklog is being deleted") },
            { J1_FETCHED + "pending_delete" }, { "#1 delete J1:delete:1 i=100/- w=J1 l=J1 n=-/- o=- @-+- - queued" },
            Counters { std::nullopt, "1" } },
        { "an edit of a moved worklog's source is refused and a delete of it adds nothing",
            { seed("J1"), move("J1", A, B, 3000, 90, "moved"),
                std::move(update("J1", 2000, 120, "x")).fails("worklog is being deleted"), remove("J1") },
            { J1_FETCHED + "pending_delete", "tmp_1 c=tmp_1 200/B-2 @3000+90 'moved' pending_create" },
            { "#1 move tmp_1:move:1 i=100/- w=J1 l=tmp_1 n=200/B-2 o=A-1 @3000+90 'moved' queued" }, Counters { "1", "1" } },
        { "an edit of an unknown worklog whose delete is queued is refused",
            { remove("J9"), std::move(update("J9", 2000, 120, "x")).fails("worklog is being deleted") }, {},
            { "#1 delete J9:delete:1 i=100/- w=J9 l=J9 n=-/- o=- @-+- - queued" } },

        // --- A local id the interface still holds after its reconciliation ------------------------
        { "an edit under a reconciled local id reaches the row under Jira's id",
            { create(), in_flight(1), reconcile("tmp_1", "555"), finish(1), update("tmp_1", 2000, 120, "late") },
            { "555 c=tmp_1 100/A-1 @2000+120 'late' pending_update" },
            { "#2 update 555:update:1 i=100/- w=555 l=555 n=-/- o=- @2000+120 'late' queued" } },
        { "an edit of a local worklog that is gone is refused; a delete of it is a no-op",
            { create(), remove("tmp_1"), std::move(update("tmp_1", 2000, 120, "x")).fails("worklog not found"),
                std::move(move("tmp_1", A, B, 2000, 60, "m")).fails("worklog not found"), remove("tmp_1") },
            {}, {}, Counters { "1", std::nullopt } },
    };
}

// The test library finds this by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failing case would be shown as raw bytes.
void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

// Each case gets a new fixture and so a new store, which is why ids, row numbers and counters can
// be written out as constants. StoreTest is already a Test, so the parameter interface alone is
// added; TestWithParam would bring a second Test base.
class FoldingTest : public StoreTest, public ::testing::WithParamInterface<Case> { };

// The rows are compared once, after the last step. A state in the middle of a sequence needs a
// case that ends there, so some cases are the opening steps of a longer one.
TEST_P(FoldingTest, SequenceGivesTheExpectedRows)
{
    auto const& c = GetParam();
    for (auto const& step : c.steps) {
        auto result = step.run(db());
        if (step.error) {
            // Fatal, since the next line reads error(), which is there just when the step failed.
            ASSERT_TRUE(result.is_error()) << step.label << " should fail";
            EXPECT_EQ(result.error().message, *step.error) << step.label;
            // The remaining steps still run, so the final comparison also covers what the refused
            // step left in the rows.
            continue;
        }
        // Ends the case, because rows after a broken sequence say nothing about the rule under
        // test. The text after << is evaluated on failure alone, so error() is not called on a
        // success.
        ASSERT_TRUE(result.has_value()) << step.label << ": " << result.error().message;
        if (step.returns) {
            EXPECT_EQ(result.value(), *step.returns) << step.label;
        }
    }
    // Not fatal: when the worklogs differ, the queue and counters are still compared and reported.
    EXPECT_EQ(dump_worklogs(db()), c.worklogs);
    EXPECT_EQ(dump_queue(db()), c.queue);
    if (c.counters) {
        // Both sides are optional, so an absent key is not the same as a stored "0".
        EXPECT_EQ(setting(db(), "wl_temp_seq"), c.counters->temp_seq);
        EXPECT_EQ(setting(db(), "wl_op_seq"), c.counters->op_seq);
    }
}

// Test names may hold letters, digits and underscores and must be unique. The first case becomes
// 0_first_create_takes_tmp_1_and_the__create_0_key.
std::string case_name(::testing::TestParamInfo<Case> const& info)
{
    std::string name;
    // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
    for (char ch : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    // The index keeps apart names that agree in their first 60 characters. Inserting a case shifts
    // the index of those after it, so filters by full name may stop matching.
    return std::to_string(info.index) + "_" + name.substr(0, 60);
}

INSTANTIATE_TEST_SUITE_P(Sequences, FoldingTest, ::testing::ValuesIn(cases()), case_name);

} // namespace
} // namespace kolvex::cache::testing
