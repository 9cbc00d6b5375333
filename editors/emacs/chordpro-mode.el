;;; chordpro-mode.el --- Major mode for ChordPro songs, with strumwright-lsp through eglot -*- lexical-binding: t; -*-

;; Author: The strumwright developers
;; Version: 0.5.0
;; Package-Requires: ((emacs "28.1"))
;; Keywords: languages, multimedia

;; This file is not part of GNU Emacs.

;;; Commentary:

;; `chordpro-mode' edits ChordPro songs (.cho, .chordpro, .chopro, .crd):
;; songs whose chords stand in square brackets inside the lyrics ("[Am]Hello")
;; and whose directives stand in braces ("{title: My Song}", "{soc}").
;;
;; It colours directives (name and value), chords, comment lines (only a line
;; whose first character is "#" is a comment; a "#" in a chord such as [C#] or
;; in the lyrics is text), inline markup tags such as <b>...</b>, and section
;; bodies: chorus bodies get a face of their own, and the bodies of tab, grid,
;; abc, ly, svg, textblock and musicxml sections are verbatim text in which
;; nothing else is coloured.
;;
;; It registers the strumwright-lsp language server with eglot (the
;; elpa-eglot package on Emacs 28, built in from Emacs 29), asking for the
;; server's extended features.  To start the server whenever a song is opened:
;;
;;   (add-hook 'chordpro-mode-hook #'eglot-ensure)
;;
;; Set `chordpro-lsp-program' when the server is not on `exec-path'.
;;
;; With the server running:
;;   C-M-i, M-TAB   complete a directive after "{", a chord after "["; TAB
;;                  does the same inside "{..." and "[...", and indents
;;                  as `text-mode' does elsewhere
;;   (point rests)  the echo area shows the chord's diagram or the
;;                  directive's documentation; C-h . shows all of it
;;   M-.  M-?       the chord's {define}, every use of the chord
;;   C-c C-a        code actions: fixes, transposition, chord sheet to
;;                  ChordPro; on the region, or without one on the whole
;;                  song around point
;;   C-c C-f        format the buffer
;;   C-c C-n  C-c C-p  the next and the previous diagnostic
;;   M-g i          `imenu': the songs and their sections

;;; Code:

(defgroup chordpro nil
  "Editing ChordPro songs."
  :group 'languages
  :prefix "chordpro-")

(defcustom chordpro-lsp-program "strumwright-lsp"
  "The strumwright-lsp executable: a name looked up in `exec-path', or a path."
  :type 'string)

(defcustom chordpro-lsp-arguments '("--stdio")
  "Arguments given to `chordpro-lsp-program'."
  :type '(repeat string))

(defcustom chordpro-lsp-initialization-options '(:extendedFeatures t)
  "The initializationOptions sent to the server when eglot starts it, a plist."
  :type 'plist)

(defface chordpro-directive-face
  '((t :inherit font-lock-keyword-face))
  "Face for directive names, such as title in {title: My Song}.")

(defface chordpro-directive-value-face
  '((t :inherit font-lock-string-face))
  "Face for directive values, such as My Song in {title: My Song}.")

(defface chordpro-delimiter-face
  '((t :inherit shadow))
  "Face for the braces and colon of a directive and the brackets of a chord.")

(defface chordpro-chord-face
  '((t :inherit font-lock-type-face))
  "Face for chord names, such as Am in [Am].")

(defface chordpro-tag-face
  '((t :inherit font-lock-function-name-face))
  "Face for inline markup tags such as <b> and </b>.")

(defface chordpro-escape-face
  '((t :inherit font-lock-builtin-face))
  "Face for escaped brackets and braces, such as \\[ in lyrics.")

(defface chordpro-chorus-face
  '((t :inherit bold))
  "Face added to the lines of a chorus body.")

(defface chordpro-verbatim-face
  '((t :inherit font-lock-constant-face))
  "Face for the bodies of tab, grid, abc, ly, svg, textblock and musicxml sections.")

;;;; Sections

(defconst chordpro--sections
  ;; Opening names, closing names, verbatim body.
  '(("start_of_chorus\\|soc" "end_of_chorus\\|eoc" nil)
    ("start_of_tab\\|sot" "end_of_tab\\|eot" t)
    ("start_of_grid\\|sog" "end_of_grid\\|eog" t)
    ("start_of_abc" "end_of_abc" t)
    ("start_of_ly" "end_of_ly" t)
    ("start_of_svg" "end_of_svg" t)
    ("start_of_textblock" "end_of_textblock" t)
    ("start_of_musicxml" "end_of_musicxml" t))
  "The sections whose bodies are coloured.")

(defun chordpro--open-regexp (names)
  "Regexp for a directive that opens a section named by NAMES.
It may carry a selector and a label, as in {start_of_chorus-x: Refrain}."
  (concat "^{[ \t]*\\(?:" names "\\)\\(?:-[^:}\n]*\\)?[ \t]*[:}]"))

(defun chordpro--close-regexp (names verbatim)
  "Regexp for a directive that closes a section named by NAMES.
A VERBATIM section is closed only by its own name, without a selector."
  (concat "^{[ \t]*\\(?:" names "\\)"
          (if verbatim "" "\\(?:-[^:}\n]*\\)?")
          "[ \t]*[:}]"))

(defun chordpro--body-end (body-beg close)
  "Return where a section body starting at BODY-BEG ends.
That is the start of the first line from BODY-BEG on matching CLOSE, or the
end of the buffer."
  (save-excursion
    (goto-char body-beg)
    (if (re-search-forward close nil t)
        (match-beginning 0)
      (point-max))))

(defun chordpro--section-matcher (open close)
  "Return a font-lock matcher for the bodies of sections between OPEN and CLOSE.
The matcher sets match group 0 to a whole body."
  (lambda (limit)
    (let ((case-fold-search t)
          (found nil))
      (while (and (not found) (< (point) limit)
                  (re-search-forward open limit t))
        (let ((body-beg (line-beginning-position 2)))
          (when (<= body-beg (point-max))
            (let ((body-end (chordpro--body-end body-beg close)))
              (goto-char (max body-end (line-end-position)))
              (when (< body-beg body-end)
                (set-match-data (list body-beg body-end))
                (setq found t))))))
      found)))

(defun chordpro--extend-region ()
  "Extend the font-lock region to whole section bodies.
Used in `font-lock-extend-region-functions'; reads and sets `font-lock-beg'
and `font-lock-end'."
  (defvar font-lock-beg)
  (defvar font-lock-end)
  (let ((case-fold-search t)
        (changed nil))
    (save-excursion
      (dolist (section chordpro--sections)
        (let ((open (chordpro--open-regexp (nth 0 section)))
              (close (chordpro--close-regexp (nth 1 section) (nth 2 section))))
          (goto-char font-lock-beg)
          (when (re-search-backward open nil t)
            (let* ((open-beg (point))
                   (body-end (chordpro--body-end (line-beginning-position 2) close)))
              (when (> body-end font-lock-beg)
                (when (< open-beg font-lock-beg)
                  (setq font-lock-beg open-beg changed t))
                (when (> body-end font-lock-end)
                  (setq font-lock-end body-end changed t))))))))
    changed))

;;;; Directives, chords, tags

(defconst chordpro--directive-regexp
  (concat "\\({\\)"
          "\\(\\(?:\\\\[][{}:]\\|[^:}\n\\\\]\\|\\\\\\)*\\)"
          "\\(?:\\(:\\)\\(\\(?:\\\\[][{}:]\\|[^}\n\\\\]\\|\\\\\\)*\\)\\)?"
          "\\(}\\)")
  "A directive: brace, name, optional colon and value, brace.")

(defun chordpro--match-directive (limit)
  "Find the next directive before LIMIT.
A directive starts a line or directly follows another directive on its line;
braces in the middle of lyrics are text."
  (let ((found nil))
    (while (and (not found) (< (point) limit)
                (re-search-forward "{" limit t))
      (let ((brace (match-beginning 0))
            (line-beg (line-beginning-position)))
        (save-excursion
          (goto-char line-beg)
          (while (and (<= (point) brace) (not found)
                      (looking-at chordpro--directive-regexp))
            (if (= (point) brace)
                (setq found (match-data))
              (goto-char (match-end 0)))))
        (if found
            (progn (set-match-data found)
                   (goto-char (match-end 0)))
          (goto-char (1+ brace)))))
    (and found t)))

(defun chordpro--match-chord (limit)
  "Find the next chord [NAME] before LIMIT that is not an escaped bracket."
  (let ((found nil))
    (while (and (not found)
                (re-search-forward "\\(\\[\\)\\([^][\n]*\\)\\(]\\)" limit t))
      (if (eq (char-before (match-beginning 0)) ?\\)
          (goto-char (1+ (match-beginning 0)))
        (setq found t)))
    found))

(defconst chordpro--tag-regexp
  (concat "</?\\(?:highlight\\|comment\\|italic\\|bold\\|b\\|i\\|span\\)>"
          "\\|<span[ \t\f\r][^>\n]*>")
  "An inline markup tag.")

(defun chordpro--font-lock-keywords ()
  "The font-lock keywords of `chordpro-mode'.
Verbatim bodies come first and everything after them leaves faced text alone,
so nothing inside a verbatim body is coloured as a chord or a directive."
  (append
   (delq nil
         (mapcar (lambda (section)
                   (when (nth 2 section)
                     `(,(chordpro--section-matcher
                         (chordpro--open-regexp (nth 0 section))
                         (chordpro--close-regexp (nth 1 section) t))
                       (0 'chordpro-verbatim-face t))))
                 chordpro--sections))
   `(("^#.*" (0 'font-lock-comment-face))
     (chordpro--match-directive
      (1 'chordpro-delimiter-face)
      (2 'chordpro-directive-face)
      (3 'chordpro-delimiter-face nil t)
      (4 'chordpro-directive-value-face nil t)
      (5 'chordpro-delimiter-face))
     (chordpro--match-chord
      (1 'chordpro-delimiter-face)
      (2 'chordpro-chord-face)
      (3 'chordpro-delimiter-face))
     ("\\\\[][{}]" (0 'chordpro-escape-face))
     (,chordpro--tag-regexp (0 'chordpro-tag-face))
     (,(chordpro--section-matcher
        (chordpro--open-regexp "start_of_chorus\\|soc")
        (chordpro--close-regexp "end_of_chorus\\|eoc" nil))
      (0 'chordpro-chorus-face append)))))

;;;; Comments

(defconst chordpro--syntax-propertize
  (syntax-propertize-rules ("^\\(#\\)" (1 "<")))
  "Mark a \"#\" in the first column as the start of a comment.")

(defvar chordpro-mode-syntax-table
  (let ((table (make-syntax-table text-mode-syntax-table)))
    ;; "#" starts a comment only in the first column (see
    ;; `chordpro--syntax-propertize'); a line feed ends it.
    (modify-syntax-entry ?# "." table)
    (modify-syntax-entry ?\n ">" table)
    (modify-syntax-entry ?\" "." table)
    (modify-syntax-entry ?\[ "(]" table)
    (modify-syntax-entry ?\] ")[" table)
    (modify-syntax-entry ?{ "(}" table)
    (modify-syntax-entry ?} "){" table)
    (modify-syntax-entry ?< "." table)
    (modify-syntax-entry ?> "." table)
    table)
  "Syntax table of `chordpro-mode'.")

;;;; Indentation and completion

(defun chordpro--typing-name-p ()
  "Non-nil when point follows a \"{\" or \"[\" that its line leaves open."
  (save-excursion
    (let ((start (point))
          (open nil))
      (beginning-of-line)
      (while (re-search-forward "[][{}]" start t)
        (setq open (memq (char-before) '(?\[ ?{))))
      open)))

(defun chordpro-indent-line ()
  "Indent the line as `text-mode' does, but not inside a directive or chord.
There TAB completes instead (`tab-always-indent' is `complete' in
`chordpro-mode'): after \"{ti\" it offers directive names, after \"[A\"
chords."
  (if (chordpro--typing-name-p)
      'noindent
    (indent-relative)))

;;;; Outline

(defconst chordpro--imenu-generic-expression
  '((nil "^{[ \t]*\\(?:title\\|t\\)[ \t]*:[ \t]*\\([^}\n]*[^} \t\n]\\)[ \t]*}" 1)
    (nil "^{[ \t]*\\(?:start_of_[a-z_]+\\|so[cvbt]\\)[ \t]*\\(?::[^}\n]*\\)?}" 0))
  "Titles and section openings, for `imenu' when no language server runs.")

(defvar eglot-stay-out-of)
(declare-function eglot-managed-p "eglot")
(declare-function eglot--current-server-or-lose "eglot")
(declare-function eglot--TextDocumentIdentifier "eglot")
(declare-function eglot--lsp-position-to-point "eglot")
(declare-function jsonrpc-request "jsonrpc")
(declare-function imenu-default-create-index-function "imenu")
(defvar imenu-generic-expression)

(defun chordpro--symbol-entry (symbol)
  "The `imenu' entry of the document SYMBOL, a plist: its name and start."
  (cons (plist-get symbol :name)
        (eglot--lsp-position-to-point
         (plist-get (plist-get symbol :selectionRange) :start))))

(defun chordpro--imenu-from-symbols (songs)
  "The `imenu' index of SONGS, the server's document symbols (plists).
A song's entries are its title and then its sections, in order; with
several songs, each song is a submenu of its entries."
  (let ((menus (mapcar (lambda (song)
                         (cons (plist-get song :name)
                               (cons (chordpro--symbol-entry song)
                                     (mapcar #'chordpro--symbol-entry
                                             (plist-get song :children)))))
                       songs)))
    (if (cdr menus) menus (cdar menus))))

(defun chordpro-imenu-create-index ()
  "The `imenu' index: the songs of the buffer by title, and their sections.
Asked of the language server when eglot manages the buffer (it names a
song without a title \"Song N\", a section by its label or else its kind),
else, or when the server does not answer, read from the title and section
directives."
  (let ((symbols
         (and (fboundp 'eglot-managed-p)
              (eglot-managed-p)
              ;; Without its extended features the server has no outline.
              (condition-case nil
                  (list (jsonrpc-request (eglot--current-server-or-lose)
                                         :textDocument/documentSymbol
                                         (list :textDocument (eglot--TextDocumentIdentifier))))
                (error nil)))))
    (if symbols
        (chordpro--imenu-from-symbols (append (car symbols) nil))
      (require 'imenu)
      (let ((imenu-generic-expression chordpro--imenu-generic-expression))
        (imenu-default-create-index-function)))))

;;;; Commands of the language server

(declare-function eglot-code-actions "eglot")
(declare-function eglot-format-buffer "eglot")
(declare-function flymake-goto-next-error "flymake")
(declare-function flymake-goto-prev-error "flymake")

(defun chordpro--require-server ()
  "Signal a `user-error' unless eglot manages the buffer."
  (unless (and (fboundp 'eglot-managed-p) (eglot-managed-p))
    (user-error "No language server for this buffer: start one with M-x eglot")))

(defun chordpro-format-buffer ()
  "Format the buffer through the language server."
  (interactive)
  (chordpro--require-server)
  (eglot-format-buffer))

(defun chordpro-code-actions (beg &optional end)
  "Offer the server's code actions from BEG to END, and carry out the one picked.
Interactively: on the active region, else on the whole song around point.
The actions transpose the chords a semitone up or down, turn a chord sheet
into ChordPro, and fix the diagnostics at point."
  ;; Without a region, eglot's own command asks for the word at point, and
  ;; the server then transposes that chord alone.  An empty range at point
  ;; asks for the song.
  (interactive (if (use-region-p)
                   (list (region-beginning) (region-end))
                 (list (point) nil)))
  (chordpro--require-server)
  (eglot-code-actions beg end nil t))

;; The commands of the server's next features (transposition to a key, capo,
;; preview) come here, with their keys in `chordpro-mode-map'.

(defvar chordpro-mode-map
  (let ((map (make-sparse-keymap)))
    ;; `text-mode' has `ispell-complete-word' on this key.
    (define-key map (kbd "C-M-i") #'completion-at-point)
    (define-key map (kbd "C-c C-a") #'chordpro-code-actions)
    (define-key map [remap eglot-code-actions] #'chordpro-code-actions)
    (define-key map (kbd "C-c C-f") #'chordpro-format-buffer)
    (define-key map (kbd "C-c C-n") #'flymake-goto-next-error)
    (define-key map (kbd "C-c C-p") #'flymake-goto-prev-error)
    map)
  "Keymap of `chordpro-mode'.")

;;;; The mode

;;;###autoload
(define-derived-mode chordpro-mode text-mode "ChordPro"
  "Major mode for ChordPro songs.
Colours directives, chords, comment lines, markup tags and section bodies.
The strumwright-lsp language server is registered with eglot; start it with
\\[eglot], or always with (add-hook \\='chordpro-mode-hook #\\='eglot-ensure).

\\{chordpro-mode-map}"
  :syntax-table chordpro-mode-syntax-table
  (setq-local comment-start "# ")
  (setq-local comment-end "")
  (setq-local comment-start-skip "^#+[ \t]*")
  (setq-local comment-use-syntax t)
  (setq-local syntax-propertize-function chordpro--syntax-propertize)
  (setq-local font-lock-defaults
              (list (chordpro--font-lock-keywords) t t))
  (setq-local font-lock-multiline t)
  (add-hook 'font-lock-extend-region-functions #'chordpro--extend-region nil t)
  ;; An edit can open or close a section, which changes the lines below it.
  (setq-local jit-lock-contextually t)
  (setq-local indent-line-function #'chordpro-indent-line)
  (setq-local tab-always-indent 'complete)
  (setq-local imenu-create-index-function #'chordpro-imenu-create-index)
  ;; eglot's own index groups the symbols by kind ("Module", "Namespace").
  (setq-local eglot-stay-out-of (cons 'imenu (bound-and-true-p eglot-stay-out-of))))

;;;###autoload
(add-to-list 'auto-mode-alist
             '("\\.\\(?:cho\\|chordpro\\|chopro\\|crd\\)\\'" . chordpro-mode))

;;;; The language server

;;;###autoload
(defun chordpro-lsp-contact (&optional _interactive)
  "The eglot contact for strumwright-lsp: command, arguments, options."
  (append (list chordpro-lsp-program)
          chordpro-lsp-arguments
          (list :initializationOptions chordpro-lsp-initialization-options)))

(defvar eglot-server-programs)

;;;###autoload
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(chordpro-mode . chordpro-lsp-contact)))

(provide 'chordpro-mode)

;;; chordpro-mode.el ends here
