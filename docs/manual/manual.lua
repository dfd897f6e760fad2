-- Turns one page of the manual (a chapter, or README.md as the index) into a page of the
-- HTML manual:
--   * links to another page (`03-daily.md#系统日志`, `README.md`) point at its HTML file
--     (`03-daily.html#系统日志`, `index.html`); other links stay as written;
--   * a picture standing alone in its paragraph becomes a figure, its text the caption;
--   * the page's title is its first heading, followed on a chapter by the manual's title;
--   * a chapter gets a line of links at its top and bottom: the contents, the chapter before
--     and the one after, in the order the index lists them.
-- The index is README.md in the folder of the page; its numbered list of links to the
-- chapters is the order of the chapters.

local index_name = 'README.md'

local function html_name(md)
  if md == index_name then
    return 'index.html'
  end
  return (md:gsub('%.md$', '.html'))
end

-- A link to a page of the manual: a file name of this folder ending in .md, maybe with #anchor.
local function rewrite(target)
  if target:find('^[%a][%w+.-]*:') then
    return target -- an address with a scheme (https:, mailto:)
  end
  local file, anchor = target:match('^([^/#?]+%.md)(#.*)$')
  if not file then
    file, anchor = target:match('^([^/#?]+%.md)$'), ''
  end
  if not file then
    return target
  end
  return html_name(file) .. anchor
end

local function folder_of(path)
  return path:match('^(.*)/[^/]*$') or '.'
end

local function base_name(path)
  return path:match('([^/]*)$')
end

local function first_heading(blocks)
  for _, block in ipairs(blocks) do
    if block.t == 'Header' and block.level == 1 then
      return pandoc.utils.stringify(block)
    end
  end
  return nil
end

-- The index's title and its chapters ({file =, title =}) in the order it lists them.
local function read_index(folder)
  local handle = io.open(folder .. '/' .. index_name, 'r')
  if not handle then
    error('the manual has no index: ' .. folder .. '/' .. index_name)
  end
  local text = handle:read('a')
  handle:close()
  local doc = pandoc.read(text, 'gfm')
  local chapters, seen = {}, {}
  doc:walk({
    Link = function(link)
      local file = link.target:match('^([^/#?]+%.md)$')
      if file and file ~= index_name and not seen[file] then
        seen[file] = true
        table.insert(chapters, { file = file, title = pandoc.utils.stringify(link.content) })
      end
    end,
  })
  return first_heading(doc.blocks), chapters
end

local function escape(text)
  return (text:gsub('[&<>"]', { ['&'] = '&amp;', ['<'] = '&lt;', ['>'] = '&gt;', ['"'] = '&quot;' }))
end

local function nav(chapters, at, where)
  local parts = { '<a href="index.html">目录</a>' }
  local before, after = chapters[at - 1], chapters[at + 1]
  if before then
    table.insert(parts, '<a href="' .. html_name(before.file) .. '" rel="prev">上一章：'
      .. before.title .. '</a>')
  end
  if after then
    table.insert(parts, '<a href="' .. html_name(after.file) .. '" rel="next">下一章：'
      .. after.title .. '</a>')
  end
  return pandoc.RawBlock('html', '<nav class="chapters ' .. where .. '">'
    .. table.concat(parts, '\n') .. '</nav>')
end

-- A paragraph of one picture as a figure: pandoc 3 has a figure block; before it, the HTML
-- writer makes a figure of such a paragraph when the picture's title starts with "fig:".
local function figure(para)
  if #para.content ~= 1 or para.content[1].t ~= 'Image' then
    return nil
  end
  local image = para.content[1]
  if pandoc.Figure then
    return pandoc.Figure(pandoc.Plain({ image }), { pandoc.Plain(image.caption) })
  end
  if image.title:sub(1, 4) ~= 'fig:' then
    image.title = 'fig:' .. image.title
  end
  return para
end

return {
  {
    Link = function(link)
      link.target = rewrite(link.target)
      return link
    end,
    Para = figure,
  },
  {
    Pandoc = function(doc)
      local input = PANDOC_STATE.input_files[1]
      local name = base_name(input)
      local title = first_heading(doc.blocks) or name
      if name == index_name then
        doc.meta.pagetitle = title
        return doc
      end
      local manual_title, chapters = read_index(folder_of(input))
      doc.meta.pagetitle = title .. ' – ' .. (manual_title or '')
      for at, chapter in ipairs(chapters) do
        if chapter.file == name then
          table.insert(doc.blocks, 1, nav(chapters, at, 'top'))
          table.insert(doc.blocks, nav(chapters, at, 'bottom'))
          return doc
        end
      end
      error(name .. ' is not listed in the index ' .. index_name)
    end,
  },
}
