;;; emacs_test.el --- Tests chordpro-mode.el in Emacs with eglot -*- lexical-binding: t; -*-

;; Run by editors/tests/run: emacs --batch -Q -l emacs_test.el, with the environment
;; MODE_DIR (where chordpro-mode.el is), BUILD_DIR (a scratch folder, where the mode is
;; compiled), SETUP (the README's init.el lines, pointing at BUILD_DIR), SONG (a song with a
;; parse error, in a folder of its own, with the other test songs) and TAP_LOG (what eglot sent
;; to the server).  Prints one "ok - ..." or "not ok - ..." line per check and exits non-zero on
;; a failure.  Keys are pressed with `execute-kbd-macro'; a menu's choice is made by standing in
;; for `completing-read'.

;;; Code:

(require 'cl-lib)
(require 'package)

(defvar chordpro-test-failed 0)

(defun chordpro-test-report (ok name &optional detail)
  "Print the result of the check NAME: passed when OK, else with DETAIL."
  (unless ok (cl-incf chordpro-test-failed))
  (princ (format "%s - emacs: %s%s\n" (if ok "ok" "not ok") name
                 (if (and (not ok) detail)
                     (replace-regexp-in-string "\n" "\\\\n" (format ": %s" detail))
                   ""))))

(defun chordpro-test-equal (name got want)
  "Check NAME: GOT equals WANT."
  (chordpro-test-report (equal got want) name (format "got %S, want %S" got want)))

(defun chordpro-test-pos (line col)
  "Buffer position of LINE and COL, both 1-based."
  (save-excursion
    (goto-char (point-min))
    (forward-line (1- line))
    (+ (point) (1- col))))

(defun chordpro-test-face (line col)
  "The face at LINE and COL, as a list."
  (let ((face (get-text-property (chordpro-test-pos line col) 'face)))
    (if (listp face) face (list face))))

(defun chordpro-test-faces (cases)
  "Check the faces of CASES, a list of (LINE COL FACE WHAT).
FACE must be among the faces at LINE and COL; nil means no face at all."
  (dolist (case cases)
    (pcase-let ((`(,line ,col ,face ,what) case))
      (let ((faces (chordpro-test-face line col)))
        (chordpro-test-report (if face (memq face faces) (null (delq nil faces)))
                              (format "%s at %d:%d" what line col)
                              (format "faces %S, want %S" faces face))))))

(defun chordpro-test-wait (seconds predicate)
  "Wait up to SECONDS for PREDICATE to return non-nil, serving processes meanwhile."
  (let ((deadline (+ (float-time) seconds))
        (result nil))
    (while (and (not (setq result (funcall predicate)))
                (< (float-time) deadline))
      (accept-process-output nil 0.05))
    result))

(defun chordpro-test-run ()
  "Run the checks."
  (let* ((mode-dir (getenv "MODE_DIR"))
         (build-dir (file-name-as-directory (getenv "BUILD_DIR")))
         (source (expand-file-name "chordpro-mode.el" build-dir)))
    ;; Byte-compiles without a warning.
    (make-directory build-dir t)
    (copy-file (expand-file-name "chordpro-mode.el" mode-dir) source t)
    (let* ((byte-compile-error-on-warn t)
           (compiled (byte-compile-file source)))
      (chordpro-test-report compiled "byte-compiles without warnings"
                            (when (get-buffer "*Compile-Log*")
                              (with-current-buffer "*Compile-Log*" (buffer-string)))))
    ;; Only the autoloads are loaded up front, as a package manager does.
    (let ((autoloads (expand-file-name "chordpro-mode-autoloads.el" build-dir)))
      (if (fboundp 'loaddefs-generate)
          (loaddefs-generate build-dir autoloads)
        (make-directory-autoloads build-dir autoloads))
      (add-to-list 'load-path build-dir)
      (load autoloads nil t))
    (chordpro-test-report (not (featurep 'chordpro-mode)) "the autoloads do not load the mode")

    ;; eglot: built in from Emacs 29, Debian's elpa-eglot before (its folder is set up by
    ;; Debian's site start-up, which -Q skips).
    (unless (locate-library "eglot")
      (add-to-list 'package-directory-list "/usr/share/emacs/site-lisp/elpa")
      (package-initialize))
    ;; The README's lines, as init.el would run them.
    (load (getenv "SETUP") nil t t)
    (chordpro-test-report (featurep 'chordpro-mode) "the README's init.el lines load the mode")

    (dolist (extension '("cho" "chordpro" "chopro" "crd"))
      (chordpro-test-equal (format "auto-mode-alist opens .%s" extension)
                           (assoc-default (concat "song." extension) auto-mode-alist #'string-match)
                           'chordpro-mode))
    (find-file (getenv "SONG"))
    (chordpro-test-equal "major mode from the file name" major-mode 'chordpro-mode)
    (chordpro-test-report (string-match-p "\\.elc\\'" (or (symbol-file 'chordpro-mode) ""))
                          "the compiled mode was loaded" (symbol-file 'chordpro-mode))

    ;; Font-lock faces.
    (font-lock-ensure)
    (chordpro-test-faces
     '((1 2 chordpro-directive-face "directive name")
       (1 5 chordpro-directive-value-face "directive value")
       (1 1 chordpro-delimiter-face "directive brace")
       (2 1 font-lock-comment-face "comment line")
       (2 19 font-lock-comment-face "chord inside a comment line")
       (3 2 chordpro-chord-face "chord")
       (3 13 chordpro-chord-face "\"#\" inside a chord")
       (3 21 nil "\"#\" in lyrics is no comment")
       (4 14 nil "unclosed chord is no chord")
       (5 2 chordpro-directive-face "section opening")
       (6 2 chordpro-chord-face "chord in a chorus")
       (6 5 chordpro-chorus-face "chorus body")
       (6 11 chordpro-tag-face "markup tag")
       (7 2 chordpro-directive-face "section end")))
    (with-current-buffer (find-file-noselect
                          (expand-file-name "sections.cho" (file-name-directory (getenv "SONG"))))
      (font-lock-ensure)
      (chordpro-test-faces
       '((2 6 chordpro-directive-value-face "section label")
         (3 2 chordpro-chord-face "chord in a chorus")
         (3 10 chordpro-chorus-face "\"#\" in a chorus lyric is chorus text")
         (4 2 chordpro-directive-face "chorus end")
         (6 2 chordpro-verbatim-face "tab body")
         (6 6 chordpro-verbatim-face "directive in a tab is tab text")
         (7 1 chordpro-verbatim-face "comment in a tab is tab text")
         (8 2 chordpro-directive-face "tab end, in another case")
         (10 2 chordpro-chord-face "chord in a custom section")
         (13 2 chordpro-directive-face "end right after an opening")
         (14 1 nil "lyrics after an empty chorus")
         (14 7 chordpro-escape-face "escaped bracket")
         (14 13 nil "brace in lyrics is text")
         (14 17 chordpro-tag-face "span tag with attributes")
         (15 10 chordpro-directive-face "second directive on a line")
         (15 13 chordpro-directive-value-face "its value")))
      (dolist (case '((6 2 chordpro-chord-face "no chord in a tab")
                      (14 9 chordpro-chord-face "escaped chord is text")))
        (pcase-let ((`(,line ,col ,face ,what) case))
          (let ((faces (chordpro-test-face line col)))
            (chordpro-test-report (not (memq face faces)) (format "%s at %d:%d" what line col)
                                  (format "faces %S" faces))))))
    (chordpro-test-report (nth 4 (syntax-ppss (chordpro-test-pos 2 5)))
                          "a first-column \"#\" starts a comment")
    (chordpro-test-report (not (nth 4 (syntax-ppss (chordpro-test-pos 3 25))))
                          "a \"#\" in lyrics starts no comment")
    (chordpro-test-equal "comment-start" comment-start "# ")

    ;; The language server, started by the README's hook once the command that opened the
    ;; song is over.
    (run-hooks 'post-command-hook)
    (let ((server (chordpro-test-wait 10 #'eglot-current-server)))
      (chordpro-test-report (and server (jsonrpc-running-p server)) "eglot-ensure starts the server")
      (defvar eglot-server-programs)
      (chordpro-test-report (assq 'chordpro-mode eglot-server-programs)
                            "registered in eglot-server-programs")
      (when server
        (chordpro-test-server server)
        (ignore-errors (eglot-shutdown server))))))

(defun chordpro-test-key (keys)
  "Press KEYS, a `kbd' string, in the current buffer."
  (execute-kbd-macro (kbd keys)))

(defun chordpro-test-line ()
  "The text of the line at point."
  (buffer-substring-no-properties (line-beginning-position) (line-end-position)))

(defun chordpro-test-open (name)
  "Visit the song NAME beside SONG, as `find-file' and its command's end do."
  (find-file (expand-file-name name (file-name-directory (getenv "SONG"))))
  (run-hooks 'post-command-hook)
  (chordpro-test-wait 10 #'eglot-current-server))

(defun chordpro-test-code-action (keys title)
  "Press KEYS and pick the code action TITLE from the menu; return the menu."
  (let (menu)
    (cl-letf (((symbol-function 'completing-read)
               (lambda (_prompt collection &rest _)
                 (setq menu (mapcar #'car collection))
                 title)))
      (chordpro-test-key keys))
    menu))

(defun chordpro-test-server (server)
  "The checks of the features that SERVER, eglot's connection, gives the song."
  (let ((diagnostics
         (chordpro-test-wait 10 (lambda ()
                                  (when (bound-and-true-p flymake-mode) (flymake-start))
                                  (flymake-diagnostics)))))
    (chordpro-test-report diagnostics "flymake has the diagnostic")
    (when diagnostics
      (let ((d (car diagnostics)))
        ;; eglot puts the diagnostic's source in front of the message.
        (chordpro-test-report (string-suffix-p "unclosed chord: expected `]`"
                                               (flymake-diagnostic-text d))
                              "diagnostic text" (flymake-diagnostic-text d))
        (chordpro-test-equal "diagnostic position"
                             (flymake-diagnostic-beg d) (chordpro-test-pos 4 13))))
    (goto-char (point-min))
    (chordpro-test-key "C-c C-n")
    (chordpro-test-equal "C-c C-n goes to the diagnostic" (point) (chordpro-test-pos 4 13)))

  ;; Hover through eldoc, on the "m" of [Am].
  (goto-char (chordpro-test-pos 3 3))
  (call-interactively #'eldoc-print-current-symbol-info)
  (defvar eldoc--doc-buffer)
  (let ((doc (chordpro-test-wait 5 (lambda ()
                                     (and (buffer-live-p eldoc--doc-buffer)
                                          (with-current-buffer eldoc--doc-buffer
                                            (let ((text (buffer-string)))
                                              (and (string-match-p "Notes: A C E" text) text))))))))
    (chordpro-test-report (and doc (string-match-p (regexp-quote "x o       o") doc))
                          "eldoc shows the diagram of Am" doc))

  ;; Completion at the end of the song; the lines typed are taken away again.
  (let ((end (point-max)))
    (goto-char end)
    (insert "\n{subt")
    (chordpro-test-key "C-M-i")
    (chordpro-test-equal "C-M-i completes a directive" (chordpro-test-line) "{subtitle")
    (insert "\n[Cma")
    (chordpro-test-key "TAB")
    (chordpro-test-equal "TAB inside a chord completes it" (chordpro-test-line) "[Cmaj")
    (insert "\n  lyric\n")
    (chordpro-test-key "TAB")
    (chordpro-test-equal "TAB in lyrics indents as text-mode does" (current-column) 2)
    (delete-region end (point-max)))

  (chordpro-test-key "C-c C-f")
  (chordpro-test-equal "C-c C-f formats the song"
                       (buffer-substring-no-properties (point-min) (chordpro-test-pos 1 19))
                       "{title: Test Song}")

  (let ((sent (with-temp-buffer
                (insert-file-contents (getenv "TAP_LOG"))
                (buffer-string))))
    (chordpro-test-report
     (string-match-p (regexp-quote "\"initializationOptions\":{\"extendedFeatures\":true}") sent)
     "initialize asks for the extended features"))

  ;; The outline, for imenu: songs by title, and their sections.
  (chordpro-test-open "sections.cho")
  (chordpro-test-equal "imenu: one song, its title and its sections"
                       (mapcar (lambda (entry)
                                 (cons (car entry) (line-number-at-pos (cdr entry))))
                               (funcall imenu-create-index-function))
                       '(("Sections" . 1) ("Refrain" . 2) ("Tab" . 5) ("Intro" . 9) ("Chorus" . 12)))
  (chordpro-test-open "two.cho")
  (chordpro-test-equal "imenu: several songs, a menu each"
                       (mapcar (lambda (menu) (cons (car menu) (mapcar #'car (cdr menu))))
                               (funcall imenu-create-index-function))
                       '(("First" "First" "Chorus") ("Song 2" "Song 2")))
  (with-temp-buffer
    (insert "{title: First}\n{soc}\n{eoc}\n{start_of_verse: Verse 2}\n{eoc}\n")
    (chordpro-mode)
    (chordpro-test-equal "imenu without the server: titles and section openings"
                         (mapcar #'car (funcall imenu-create-index-function))
                         '("First" "{soc}" "{start_of_verse: Verse 2}"))
    (chordpro-test-equal "C-c C-a without a server says how to start one"
                         (condition-case err
                             (progn (call-interactively (key-binding (kbd "C-c C-a"))) nil)
                           (user-error (cadr err)))
                         "No language server for this buffer: start one with M-x eglot"))

  ;; Code actions: without a region on the whole song, with one on the region.
  (chordpro-test-open "chords.cho")
  (transient-mark-mode 1)
  (chordpro-test-equal "eglot-code-actions on a key of the user's runs the mode's command"
                       (command-remapping 'eglot-code-actions) 'chordpro-code-actions)
  (let ((original (buffer-string)))
    (goto-char (chordpro-test-pos 4 3))
    (chordpro-test-equal "C-c C-a offers the transpositions"
                         (chordpro-test-code-action "C-c C-a" "Transpose up a semitone")
                         '("Transpose up a semitone" "Transpose down a semitone"))
    (chordpro-test-equal "C-c C-a without a region transposes the whole song"
                         (buffer-string)
                         (concat "{title: Chords}\n{define: A#m base-fret 1 frets x 0 2 2 1 0}\n"
                                 "[A#m]One [C#]two [A#m]three\n[G#]four [A#m]five\n"))
    (erase-buffer)
    (insert original)
    (goto-char (chordpro-test-pos 4 1))
    (push-mark (chordpro-test-pos 5 1) t t)
    (chordpro-test-code-action "C-c C-a" "Transpose up a semitone")
    (chordpro-test-equal "C-c C-a on a region transposes the region only"
                         (buffer-string)
                         (concat "{title: Chords}\n{define: Am base-fret 1 frets x 0 2 2 1 0}\n"
                                 "[Am]One [C]two [Am]three\n[G#]four [A#m]five\n"))
    (deactivate-mark)
    (erase-buffer)
    (insert original)))

(condition-case err
    (progn (chordpro-test-run)
           (chordpro-test-report t "test script ran to its end"))
  (error (chordpro-test-report nil "test script ran to its end" (error-message-string err))))
(kill-emacs (if (zerop chordpro-test-failed) 0 1))

;;; emacs_test.el ends here
