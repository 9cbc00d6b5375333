;;; emacs_test.el --- Tests chordpro-mode.el in Emacs with eglot -*- lexical-binding: t; -*-

;; Run by editors/tests/run: emacs --batch -Q -l emacs_test.el, with the environment
;; MODE_DIR (where chordpro-mode.el is), BUILD_DIR (a scratch folder), SONG (a song with a
;; parse error, in a folder of its own) and TAP_LOG (what eglot sent to the server).  Prints
;; one "ok - ..." or "not ok - ..." line per check and exits non-zero on a failure.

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
    (require 'eglot)
    (defvar eglot-server-programs)
    (chordpro-test-report (assq 'chordpro-mode eglot-server-programs)
                          "registered in eglot-server-programs")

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

    ;; The language server through eglot.
    (let* ((eglot-sync-connect 10)
           (server (ignore-errors (apply #'eglot (eglot--guess-contact)) (eglot-current-server))))
      (chordpro-test-report (and server (jsonrpc-running-p server)) "eglot connects")
      (when server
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
                                   (flymake-diagnostic-beg d) (chordpro-test-pos 4 13)))))
        (let ((before (buffer-string)))
          (eglot-format-buffer)
          (chordpro-test-report (not (equal before (buffer-string))) "formatting changes the buffer")
          (chordpro-test-equal "formatted first line"
                               (buffer-substring-no-properties
                                (point-min) (save-excursion (goto-char (point-min)) (line-end-position)))
                               "{title: Test Song}"))
        (let ((sent (with-temp-buffer
                      (insert-file-contents (getenv "TAP_LOG"))
                      (buffer-string))))
          (chordpro-test-report
           (string-match-p (regexp-quote "\"initializationOptions\":{\"extendedFeatures\":true}") sent)
           "initialize asks for the extended features"))
        (ignore-errors (eglot-shutdown server))))))

(condition-case err
    (progn (chordpro-test-run)
           (chordpro-test-report t "test script ran to its end"))
  (error (chordpro-test-report nil "test script ran to its end" (error-message-string err))))
(kill-emacs (if (zerop chordpro-test-failed) 0 1))

;;; emacs_test.el ends here
