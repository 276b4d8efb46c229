-- Each signed-in user reaches only their own rows, for every operation: reads and deletes see only
-- rows whose owner column is the caller, inserts and updates may only write rows the caller owns
-- (an upsert over someone else's key is refused). The anonymous key reaches nothing.

do $$
declare
  t record;
begin
  for t in
    select * from (values
      ('profiles', 'id'), ('active_timer', 'id'), ('app_configuration', 'id'), ('goals', 'id'),
      ('free_days', 'user_id'), ('draft_worklogs', 'user_id'), ('favorite_issues', 'user_id')
    ) as owned (name, owner)
  loop
    execute format('alter table public.%I enable row level security', t.name);
    execute format('revoke all on table public.%I from anon', t.name);
    execute format('grant select, insert, update, delete on table public.%I to authenticated', t.name);
    execute format('create policy %I on public.%I for select to authenticated using (%I = (select auth.uid()))',
      t.name || '_select_own', t.name, t.owner);
    execute format('create policy %I on public.%I for insert to authenticated with check (%I = (select auth.uid()))',
      t.name || '_insert_own', t.name, t.owner);
    execute format('create policy %I on public.%I for update to authenticated using (%I = (select auth.uid())) with check (%I = (select auth.uid()))',
      t.name || '_update_own', t.name, t.owner, t.owner);
    execute format('create policy %I on public.%I for delete to authenticated using (%I = (select auth.uid()))',
      t.name || '_delete_own', t.name, t.owner);
  end loop;
end
$$;
