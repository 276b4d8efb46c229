-- What the migrations promise, checked on a real server: each user reaches only their own rows in
-- every table and operation, partial upserts pass, the credential procedures act for the caller
-- alone and keep the token encrypted in the vault, and a draft's delete logs its owner for realtime.
-- Run by migrations_test.sh after the stand-in of the platform and the migrations.
\set ON_ERROR_STOP 1
\set QUIET 1

create schema test_support;
grant usage on schema test_support to public;

create function test_support.expect(ok boolean, what text) returns void
language plpgsql as $$
begin
  if ok is not true then
    raise exception 'FAILED: %', what;
  end if;
end
$$;

-- Runs a statement as the current role and expects it refused with that SQLSTATE.
create function test_support.expect_refused(statement text, wanted_state text, what text) returns void
language plpgsql as $$
declare
  state text;
  message text;
begin
  begin
    execute statement;
  exception when others then
    get stacked diagnostics state = returned_sqlstate, message = message_text;
    if state <> wanted_state then
      raise exception 'FAILED: % (% answered % "%", not %)', what, statement, state, message, wanted_state;
    end if;
    return;
  end;
  raise exception 'FAILED: % (% was not refused)', what, statement;
end
$$;

insert into auth.users (id, email) values
  ('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'ada@example.com'),
  ('bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb', 'bob@example.com');

-- The realtime slot starts before any change it should see.
select 'slot' from pg_create_logical_replication_slot('kolvex_test', 'test_decoding');

-- Ada writes her rows: every table takes a row with only its key (partial upserts leave the rest
-- to defaults and nulls), and an upsert with only some fields keeps the others.
begin;
select set_config('request.jwt.claims', '{"sub":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","role":"authenticated"}', true);
set local role authenticated;
insert into public.profiles (id) values (auth.uid());
insert into public.active_timer (id, is_running, jira_issue_key) values (auth.uid(), true, 'ABC-1')
  on conflict (id) do update set is_running = excluded.is_running, jira_issue_key = excluded.jira_issue_key;
insert into public.active_timer (id, is_running) values (auth.uid(), false)
  on conflict (id) do update set is_running = excluded.is_running;
insert into public.app_configuration (id) values (auth.uid());
insert into public.goals (id, daily_hours) values (auth.uid(), 6.5);
insert into public.goals (id, working_days) values (auth.uid(), 62)
  on conflict (id) do update set working_days = excluded.working_days;
insert into public.free_days (user_id, day) values (auth.uid(), '2026-03-05');
insert into public.free_days (user_id, day) values (auth.uid(), '2026-03-05') on conflict (user_id, day) do nothing;
insert into public.draft_worklogs (user_id, started_at, duration_sec) values (auth.uid(), '2026-03-02T09:00:00Z', 600);
insert into public.favorite_issues (user_id, issue_key) values (auth.uid(), 'ABC-1');
select test_support.expect(
  (select is_running = false and jira_issue_key = 'ABC-1' from public.active_timer),
  'a timer upsert with only is_running kept the issue key');
select test_support.expect(
  (select daily_hours = 6.5 and working_days = 62 and updated_at is null from public.goals),
  'a goals upsert with only working_days kept the daily hours');
select test_support.expect((select share_theme = false from public.app_configuration), 'share_theme defaults to false');
select test_support.expect(
  (select id is not null and created_at is not null and updated_at is not null from public.draft_worklogs),
  'a draft gets its id and times from the service');
select test_support.expect((select count(*) = 1 from public.free_days), 'a free day added twice is one row');
commit;

-- Bob, signed in, sees none of Ada's rows, changes and deletes none, and cannot write in her name.
begin;
select set_config('request.jwt.claims', '{"sub":"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb","role":"authenticated"}', true);
set local role authenticated;
select test_support.expect(
  (select (select count(*) from public.profiles) + (select count(*) from public.active_timer)
        + (select count(*) from public.app_configuration) + (select count(*) from public.goals)
        + (select count(*) from public.free_days) + (select count(*) from public.draft_worklogs)
        + (select count(*) from public.favorite_issues) = 0),
  'another user reads none of the rows');
with changed as (
  update public.active_timer set is_running = true where id = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa' returning 1
) select test_support.expect((select count(*) = 0 from changed), 'another user updates nothing');
with changed as (
  update public.draft_worklogs set duration_sec = 1 returning 1
) select test_support.expect((select count(*) = 0 from changed), 'another user updates no draft');
with removed as (
  delete from public.favorite_issues where user_id = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa' returning 1
) select test_support.expect((select count(*) = 0 from removed), 'another user deletes nothing');
select test_support.expect_refused($$insert into public.profiles (id, full_name) values ('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'Mallory')
  on conflict (id) do update set full_name = excluded.full_name$$, '42501', 'an upsert over another user''s profile');
select test_support.expect_refused($$insert into public.draft_worklogs (user_id, duration_sec) values ('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 1)$$,
  '42501', 'a draft in another user''s name');
select test_support.expect_refused($$insert into public.free_days (user_id, day) values ('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', '2026-03-06')$$,
  '42501', 'a free day in another user''s name');
commit;

-- Bob's own row in place, he still cannot move it to Ada.
begin;
select set_config('request.jwt.claims', '{"sub":"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb","role":"authenticated"}', true);
set local role authenticated;
insert into public.goals (id, daily_hours) values (auth.uid(), 8);
select test_support.expect_refused($$update public.goals set id = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa'$$,
  '42501', 'moving one''s own row to another user');
commit;

-- The anonymous key reaches no table and no procedure.
begin;
set local role anon;
select test_support.expect_refused('select * from public.profiles', '42501', 'the anonymous role reads a table');
select test_support.expect_refused($$insert into public.favorite_issues (user_id, issue_key) values ('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'X-1')$$,
  '42501', 'the anonymous role writes a table');
select test_support.expect_refused($$select public.get_jira_credentials('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
  '42501', 'the anonymous role calls a credential procedure');
commit;

-- The credential procedures: Ada stores, reads, replaces and deletes her connection; the token is in
-- the vault, encrypted, and neither the table nor the vault is open to her directly.
begin;
select set_config('request.jwt.claims', '{"sub":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","role":"authenticated"}', true);
set local role authenticated;
select test_support.expect(public.get_jira_credentials(auth.uid()) is null, 'no connection reads as null');
select public.upsert_jira_credentials(auth.uid(), 'https://acme.atlassian.net', 'ada@example.com', 'jira-token-one');
select test_support.expect(
  public.get_jira_credentials(auth.uid())::jsonb
    = '{"atlassian_url": "https://acme.atlassian.net", "email": "ada@example.com", "token": "jira-token-one"}'::jsonb,
  'the stored connection reads back as one object');
select public.upsert_jira_credentials(auth.uid(), 'https://other.atlassian.net', 'ada@other.example', 'jira-token-two');
select test_support.expect(
  public.get_jira_credentials(auth.uid())::jsonb
    = '{"atlassian_url": "https://other.atlassian.net", "email": "ada@other.example", "token": "jira-token-two"}'::jsonb,
  'a second save replaces the connection');
select test_support.expect_refused('select * from private.jira_credentials', '42501', 'a user reads the credential table');
select test_support.expect_refused('select * from vault.decrypted_secrets', '42501', 'a user reads the vault');
select test_support.expect_refused($$select public.upsert_jira_credentials(auth.uid(), 'https://acme.atlassian.net', 'ada@example.com', null)$$,
  '22023', 'a save without a token');
commit;

select test_support.expect((select count(*) = 1 from vault.secrets), 'a replaced token keeps one secret in the vault');
select test_support.expect(
  not exists (select 1 from private.jira_credentials c where row_to_json(c)::text like '%jira-token%')
  and not exists (select 1 from vault.secrets s where row_to_json(s)::text like '%jira-token%'),
  'the token is stored nowhere in the clear');

-- Bob names Ada in each procedure and is refused; his own id reads his (empty) connection.
begin;
select set_config('request.jwt.claims', '{"sub":"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb","role":"authenticated"}', true);
set local role authenticated;
select test_support.expect_refused($$select public.get_jira_credentials('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
  '42501', 'reading another user''s connection');
select test_support.expect_refused($$select public.upsert_jira_credentials('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'https://evil.example', 'm@evil.example', 't')$$,
  '42501', 'saving over another user''s connection');
select test_support.expect_refused($$select public.delete_jira_credentials('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
  '42501', 'deleting another user''s connection');
select test_support.expect_refused($$select public.get_jira_credentials(null)$$, '42501', 'a call without a user id');
select test_support.expect(public.get_jira_credentials(auth.uid()) is null, 'a user without a connection reads null');
commit;

-- Without a signed-in user (a token without sub) the procedures refuse too.
begin;
select set_config('request.jwt.claims', '{"role":"authenticated"}', true);
set local role authenticated;
select test_support.expect_refused($$select public.get_jira_credentials('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
  '42501', 'a token without a user');
commit;

select test_support.expect(
  (select count(*) = 1 from private.jira_credentials where atlassian_url = 'https://other.atlassian.net'),
  'the refused calls left Ada''s connection as it was');

-- The older form of the claim (one setting per claim) names the caller too.
begin;
select set_config('request.jwt.claim.sub', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', true);
set local role authenticated;
select public.delete_jira_credentials('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa');
select test_support.expect(public.get_jira_credentials('aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa') is null, 'a deleted connection reads as null');
commit;
select test_support.expect((select count(*) = 0 from vault.secrets), 'deleting the connection deletes its secret');

-- The procedures run with the owner's rights and a fixed search path.
select test_support.expect(
  (select count(*) = 3 from pg_proc p join pg_namespace n on n.oid = p.pronamespace
    where n.nspname = 'public' and p.proname in ('get_jira_credentials', 'upsert_jira_credentials', 'delete_jira_credentials')
      and p.prosecdef and p.proconfig @> array['search_path=""']),
  'the three procedures are security definer with an empty search path');

-- Deleting an account takes its rows and its vault secret along.
begin;
select set_config('request.jwt.claims', '{"sub":"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb","role":"authenticated"}', true);
set local role authenticated;
select public.upsert_jira_credentials(auth.uid(), 'https://bob.atlassian.net', 'bob@example.com', 'bob-token');
commit;
delete from auth.users where id = 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb';
select test_support.expect(
  (select count(*) = 0 from vault.secrets) and (select count(*) = 0 from public.goals where id = 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb'),
  'a deleted account leaves no rows and no secret');

-- Realtime: a draft's delete logs its owner (the drafts channel filters on user_id); a favourite's
-- delete logs its key, which holds user_id.
begin;
select set_config('request.jwt.claims', '{"sub":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","role":"authenticated"}', true);
set local role authenticated;
delete from public.draft_worklogs;
delete from public.favorite_issues;
commit;
create temporary table logged as select data from pg_logical_slot_get_changes('kolvex_test', null, null);
select test_support.expect(
  exists (select 1 from logged
           where data like 'table public.draft_worklogs: DELETE:%user_id[uuid]:''aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa''%'),
  'a draft''s delete carries its user_id to realtime');
select test_support.expect(
  exists (select 1 from logged
           where data like 'table public.favorite_issues: DELETE:%user_id[uuid]:''aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa''%'),
  'a favourite''s delete carries its user_id to realtime');
select pg_drop_replication_slot('kolvex_test');
