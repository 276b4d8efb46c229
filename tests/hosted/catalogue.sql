-- The public tables as the migrations made them, as one JSON object, for the comparison with the
-- fake service's tables (compare-with-fake.mjs).
select json_object_agg(c.relname, json_build_object(
  'columns', (
    select json_object_agg(a.attname, json_build_object(
      'type', t.typname, 'nullable', not a.attnotnull, 'hasDefault', a.atthasdef))
      from pg_attribute a join pg_type t on t.oid = a.atttypid
     where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped),
  'key', (
    select json_agg(a.attname order by k.ord)
      from pg_index i
      cross join unnest(i.indkey) with ordinality as k (attnum, ord)
      join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum
     where i.indrelid = c.oid and i.indisprimary),
  'rowSecurity', c.relrowsecurity,
  'policies', (select coalesce(json_agg(p.cmd order by p.cmd), '[]') from pg_policies p
                where p.schemaname = 'public' and p.tablename = c.relname),
  'replicaIdentity', case c.relreplident when 'd' then 'default' when 'f' then 'full' when 'n' then 'nothing' else 'index' end,
  'published', exists (select 1 from pg_publication_tables p
                        where p.pubname = 'supabase_realtime' and p.schemaname = 'public' and p.tablename = c.relname)))
  from pg_class c join pg_namespace n on n.oid = c.relnamespace
 where n.nspname = 'public' and c.relkind = 'r';
