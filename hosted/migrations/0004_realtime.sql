-- The tables whose changes the pages follow over realtime, each channel filtered to the user's rows.
-- A DELETE reaches a channel only when the filter's column is in the old row the table's replica
-- identity logs: by default the key alone. The drafts channel filters on user_id, which is not part
-- of the drafts' key, so that table logs the whole old row; without it a draft deleted on another
-- machine would never reach this one. The other three filter on a column of their key (id for the
-- timer and the configuration, user_id of (user_id, issue_key) for favourites), which the default
-- identity already carries.
alter table public.draft_worklogs replica identity full;

alter publication supabase_realtime
  add table public.active_timer, public.app_configuration, public.draft_worklogs, public.favorite_issues;
