%sample_001                                                                                                    Detector  1
%Gold, synthetic, file 1                                                         
%Made by make_datasets                                                           
%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWHM,  E(KeV),    GoF
%Peak file: sample_001.pk1
%Fit
  0,  0,  0,  0,  2.35478,0,0,0,   61080.,     0.,1520.879, 0.001, 11.475,   0.001, 46.437,     0.001,   1
%Fit
  0,  0,  0,  0,  2.03930,0,0,0,   31769.,     0.,1756.413, 0.001, 11.475,   0.003, 53.621,     0.001,   1
